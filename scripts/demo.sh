#!/usr/bin/env bash
# Tolvo's main job. Installs the Debian packages the build needs, builds the
# plug-ins and tolvo-render, installs the VST3 into ~/.vst3, the LV2 into ~/.lv2,
# the standalone application (with tolvo-render) into ~/.local/bin and the
# factory presets into the plug-in's preset folder (never over a file of the
# same name), then runs tolvo-render.
#
# Without arguments it synthesizes a short drum loop, renders it with a punchy
# setting, prints the report and says where the dry and the shaped WAV file
# and the picture are (out/), and paints the plug-in window playing that loop
# with that setting (out/demo-editor.png). Arguments go to tolvo-render as they are, for
# example:
#
#   bash scripts/demo.sh stems/*.wav --output-dir rendered --set attack=40 --plots
#   bash scripts/demo.sh --help
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
bash "$root/scripts/install-packages.sh" "${BUILD_PACKAGES[@]}"

build="$root/build-demo"
log="$build/demo-build.log"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVO_BUILD_PLUGIN=ON \
    -DTOLVO_BUILD_TOOLS=ON -DTOLVO_BUILD_TESTS=OFF -DTOLVO_BUILD_BENCH=OFF >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
echo "Building Tolvo (the first build takes several minutes) ..."
cmake --build "$build" --target Tolvo_VST3 Tolvo_LV2 Tolvo_Standalone tolvo-render tolvo-editor-shot >>"$log" 2>&1 ||
    { tail -n 60 "$log" >&2; echo "The build failed; the whole log is $log" >&2; exit 1; }

# Each install replaces an older one whole, so no file of a previous version
# stays inside a bundle.
artefacts="$build/processor/Tolvo_artefacts/Release"
install_copy() {
    local from="$1" to="$2"
    mkdir -p "$(dirname "$to")"
    rm -rf "$to"
    cp -R "$from" "$to"
}
install_copy "$artefacts/VST3/Tolvo.vst3" "$HOME/.vst3/Tolvo.vst3"
install_copy "$artefacts/LV2/Tolvo.lv2" "$HOME/.lv2/Tolvo.lv2"
install_copy "$artefacts/Standalone/Tolvo" "$HOME/.local/bin/Tolvo"
install_copy "$build/tools/render/tolvo-render" "$HOME/.local/bin/tolvo-render"
echo "Installed the VST3 plug-in in $HOME/.vst3/Tolvo.vst3"
echo "          the LV2 plug-in in  $HOME/.lv2/Tolvo.lv2"
echo "          the application    $HOME/.local/bin/Tolvo"
echo "          and the renderer   $HOME/.local/bin/tolvo-render"
echo
# The factory presets go where the plug-in's preset menu looks; a user's file
# of the same name there is kept as it is.
echo "Factory presets:"
"$build/tools/render/tolvo-render" --install-presets "$root"/presets/*.tpreset | sed 's/^/  /' ||
    echo "  (not installed; the renders below do not need them)"
echo

if [ $# -eq 0 ]; then
    mkdir -p "$root/out"
    "$build/tools/editor/tolvo-editor-shot" -o "$root/out/demo-editor.png" >/dev/null
    echo "The plug-in window with the demo's setting: $root/out/demo-editor.png"
    echo
    set -- --demo --overwrite --output-dir "$root/out"
fi
exec "$build/tools/render/tolvo-render" "$@"
