# Demo renders of Nebulite (sourced by scripts/demo.sh): the lens blur of the scene at two radii with a
# hexagon iris and boosted highlights, a blurred foreground refracting the scene behind it, the iris view
# and the highlight-selection view, in 8-bit PNG and float EXR. The PNGs join the contact sheet.
nebulite="$build/plugins/kv_nebulite.ofx.bundle"
hexagon=(--set iris_facets=6 --set iris_rounded=0 --set iris_angle=15)
render "$nebulite" -i "$out/inputs/scene.png" -o "$out/nebulite_r10.png" --depth 8 "${hexagon[@]}" \
  --set radius=10 --set additive_highlight=3
render "$nebulite" -i "$out/inputs/scene.exr" -o "$out/nebulite_r30_highlights.exr" --depth float "${hexagon[@]}" \
  --set radius=30 --set preservative_highlight=1 --set additive_highlight=2
oiiotool "$out/nebulite_r30_highlights.exr" --clamp:min=0:max=1 -d uint8 -o "$out/nebulite_r30_highlights.png"

# The panels (opaque, on transparency) blurred: their soft edges bend the scene behind them. Gamma
# correction off, as for any element on transparency: it would brighten the soft edges.
render "$nebulite" -i "$out/inputs/panels.png" --clip Background="$out/inputs/scene.png" \
  -o "$out/nebulite_refraction.png" --depth 8 "${hexagon[@]}" --set radius=12 \
  --set background_distortion=60 --set distortion_antialias=2 --set gamma_correction=false
render "$nebulite" -i "$out/inputs/panels.png" --clip Background="$out/inputs/scene.exr" \
  -o "$out/nebulite_refraction.exr" --depth float "${hexagon[@]}" --set radius=12 \
  --set background_distortion=60 --set distortion_antialias=2 --set gamma_correction=false

render "$nebulite" -i "$out/inputs/scene.png" -o "$out/nebulite_iris.png" --depth 8 "${hexagon[@]}" \
  --set show=iris --set iris_soften=2
render "$nebulite" -i "$out/inputs/scene.png" -o "$out/nebulite_selection.png" --depth 8 \
  --set "show=highlight, selection" --set lightness_start=0.7

contact_frames+=("$out/inputs/scene.png=scene (input)" "$out/nebulite_r10.png=Nebulite lens blur, radius 10"
  "$out/nebulite_r30_highlights.png=Nebulite radius 30, highlights boosted"
  "$out/inputs/panels.png=panels (input)" "$out/nebulite_refraction.png=Nebulite panels refracting the scene"
  "$out/nebulite_iris.png=Nebulite iris view" "$out/nebulite_selection.png=Nebulite highlight selection")
