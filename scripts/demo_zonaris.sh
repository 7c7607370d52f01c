# Demo renders of Zonaris (sourced by scripts/demo.sh): the scene with its depth ramp in every view that
# exists so far, each view also as a tile of the contact sheet zonaris_views.png.
zonaris="$build/plugins/kv_zonaris.ofx.bundle"
scene="$out/inputs/scene.exr"
depth_ramp="$out/inputs/depth.png"
zonaris_view() { # NAME, then kv-render options
  local name=$1
  shift
  render "$zonaris" -i "$scene" --clip Depth="$depth_ramp" -o "$out/zonaris_$name.png" "$@"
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
  --scale 0.5 --set "show=sharp zone" --set radius=20 --set "focal distance=200"
oiiotool "$out/zonaris_iris.png" "$out/zonaris_depth.png" "$out/zonaris_selection.png" \
  "$out/zonaris_selection_only.png" "$out/zonaris_sharp_zone.png" "$out/zonaris_depth_curve.png" \
  --mosaic:pad=4 3x2 -d uint8 -o "$out/zonaris_views.png"
