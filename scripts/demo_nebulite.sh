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

# A foreground of opaque panels on transparency: blurred, its soft edges bend the scene behind it.
oiiotool --pattern constant:color=0,0,0,0 640x360 4 \
  --box:color=0.9,0.5,0.2,1:fill=1 60,60,260,300 --box:color=0.2,0.6,0.9,1:fill=1 380,40,580,200 \
  --box:color=0.8,0.8,0.8,1:fill=1 340,250,600,330 -d uint8 -o "$out/inputs/panels.png"
render "$nebulite" -i "$out/inputs/panels.png" --clip Background="$out/inputs/scene.png" \
  -o "$out/nebulite_refraction.png" --depth 8 "${hexagon[@]}" --set radius=12 \
  --set background_distortion=60 --set distortion_antialias=2
render "$nebulite" -i "$out/inputs/panels.png" --clip Background="$out/inputs/scene.exr" \
  -o "$out/nebulite_refraction.exr" --depth float "${hexagon[@]}" --set radius=12 \
  --set background_distortion=60 --set distortion_antialias=2

render "$nebulite" -i "$out/inputs/scene.png" -o "$out/nebulite_iris.png" --depth 8 "${hexagon[@]}" \
  --set show=iris --set iris_soften=2
render "$nebulite" -i "$out/inputs/scene.png" -o "$out/nebulite_selection.png" --depth 8 \
  --set "show=highlight, selection" --set lightness_start=0.7

contact_frames+=("$out/inputs/scene.png" "$out/nebulite_r10.png" "$out/nebulite_r30_highlights.png"
  "$out/inputs/panels.png" "$out/nebulite_refraction.png" "$out/nebulite_iris.png" "$out/nebulite_selection.png")
