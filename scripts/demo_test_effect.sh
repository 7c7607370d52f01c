# Demo renders through the framework's test effect (sourced by scripts/demo.sh).
plugin="$build/plugins/kv_test_effect.ofx.bundle"
render "$plugin" -i "$out/inputs/scene.png" -o "$out/test_effect_8bit.png" --depth 8
render "$plugin" -i "$out/inputs/scene.png" -o "$out/test_effect_16bit.tif" --depth 16 --set amount=0.5
render "$plugin" -i "$out/inputs/scene.exr" -o "$out/test_effect_float_half_scale.exr" --depth float --scale 0.5 \
  --clip Background="$out/inputs/depth.png"
