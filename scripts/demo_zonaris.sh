# Demo renders of Zonaris (sourced by scripts/demo.sh): the scene with its depth ramp in every view that
# exists so far, and the focal-distance pick and "auto range" tried from the shell. The PNGs join the
# contact sheet.
zonaris="$build/plugins/kv_zonaris.ofx.bundle"
scene="$out/inputs/scene.exr"
depth_ramp="$out/inputs/depth.png"
# The ramp squeezed into 0.25 .. 0.75, for "auto range" to stretch back.
depth_narrow="$out/inputs/depth_narrow.png"
oiiotool "$depth_ramp" --mulc 0.5,0.5,0.5,1 --addc 0.25,0.25,0.25,0 -d uint16 -o "$depth_narrow"
zonaris_view() { # NAME, then kv-render options
  local name=$1
  shift
  render "$zonaris" -i "$scene" --clip Depth="$depth_ramp" -o "$out/zonaris_$name.png" -d uint16 "$@"
}
zonaris_view iris --depth float --set show=iris --set iris_facets=6 --set rounded=0.3 \
  --set "border thickness=0.2" --set "border brightness=0.5"
zonaris_view depth --depth 16 --set show=depth-buffer
zonaris_view depth_curve --depth float --set show=depth-buffer --set "depth curve=2" --set "depth invert=true"
zonaris_view selection --depth float --set "show=highlight, selection" --set "lightness start=0.5" \
  --set "lightness end=1"
zonaris_view selection_only --depth 8 --set "show=highlight, selection only" --set "lightness start=0.5" \
  --set "lightness end=1"
zonaris_view sharp_zone --depth 8 --set "show=sharp zone" --set radius=40 --set "focal distance=128"
render "$zonaris" -i "$scene" --clip Depth="$depth_ramp" -o "$out/zonaris_sharp_zone_half.exr" --depth float \
  --scale 0.5 --threads 2 --set "show=sharp zone" --set radius=20 --set "focal distance=200"
# The pick: the sharp zone moves to the depth under the point, a quarter up from the bottom (white is
# near as Zonaris reads the ramp, so that is a farther depth than the middle). Under a
# DaVinci Resolve host name the point is given as fractions and the pick waits for the render.
zonaris_view pick --depth float --set "show=sharp zone" --set radius=40 --set focal_point=320,90
zonaris_view pick_deferred --depth float --host DaVinciResolve --set "show=sharp zone" --set radius=40 \
  --set focal_point=0.5,0.75
# "auto range" on the squeezed ramp: the depth view spans black to white again.
render "$zonaris" -i "$scene" --clip Depth="$depth_narrow" -o "$out/zonaris_depth_narrow.png" --depth 16 \
  -d uint16 --set show=depth-buffer
render "$zonaris" -i "$scene" --clip Depth="$depth_narrow" -o "$out/zonaris_auto_range.png" --depth 16 \
  -d uint16 --set show=depth-buffer --press auto_range
contact_frames+=("$out/zonaris_iris.png=Zonaris iris view" "$out/zonaris_depth.png=Zonaris depth view (white near)"
  "$out/zonaris_selection.png=Zonaris highlight selection"
  "$out/zonaris_selection_only.png=Zonaris selection only" "$out/zonaris_sharp_zone.png=Zonaris sharp zone, focus 128"
  "$out/zonaris_pick.png=Zonaris sharp zone after a pick" "$out/zonaris_pick_deferred.png=Zonaris pick, Resolve host"
  "$out/zonaris_depth_narrow.png=Zonaris depth 0.25 .. 0.75" "$out/zonaris_auto_range.png=Zonaris after auto range")
# The depth blur: near (top, white) and far (bottom, black) spread into the iris, the middle stays sharp; a hexagon
# iris with boosted highlights on three cores (three tiles); a near box over the ramp, blurred and as
# the info-density view.
zonaris_view blur --depth float --set radius=20 --set "focal distance=128"
zonaris_view blur_hexagon --depth float --threads 3 --set radius=30 --set "focal distance=128" \
  --set iris_facets=6 --set rounded=0.1 --set "highlight intensity=2"
oiiotool "$depth_ramp" --box:color=1,1,1,1:fill=1 200,120,330,260 -o "$out/inputs/depth_box.png"
for show in "normal blur" "info density"; do
  render "$zonaris" -i "$scene" --clip Depth="$out/inputs/depth_box.png" -o "$out/zonaris_box_${show// /_}.png" \
    -d uint8 --depth 8 --set radius=30 --set "focal distance=128" --set "show=$show"
done
contact_frames+=("$out/zonaris_blur.png=Zonaris depth blur, radius 20"
  "$out/zonaris_blur_hexagon.png=Zonaris hexagon iris, highlights"
  "$out/zonaris_box_normal_blur.png=Zonaris near box over the ramp"
  "$out/zonaris_box_info_density.png=Zonaris info density view")
