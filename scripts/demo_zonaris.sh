# Demo renders of Zonaris (sourced by scripts/demo.sh): the scene with its depth ramp in the views that
# exist so far.
zonaris="$build/plugins/kv_zonaris.ofx.bundle"
depth_ramp="$out/inputs/depth.png"
render "$zonaris" -i "$out/inputs/scene.exr" --clip Depth="$depth_ramp" -o "$out/zonaris_depth.png" --depth 16 \
  --set show=depth-buffer
render "$zonaris" -i "$out/inputs/scene.exr" --clip Depth="$depth_ramp" -o "$out/zonaris_depth_curve.png" --depth float \
  --set show=depth-buffer --set "depth curve=2" --set "depth invert=true"
render "$zonaris" -i "$out/inputs/scene.png" --clip Depth="$depth_ramp" -o "$out/zonaris_sharp_zone.png" --depth 8 \
  --set "show=sharp zone" --set radius=40 --set "focal distance=128"
render "$zonaris" -i "$out/inputs/scene.exr" --clip Depth="$depth_ramp" -o "$out/zonaris_sharp_zone_half.exr" \
  --depth float --scale 0.5 --set "show=sharp zone" --set radius=20 --set "focal distance=200"
