# Sourced by the scripts that draw with brimora-capture (run from the
# project's top folder): sets `capture` to $BRIMORA_CAPTURE, or builds the
# release build's brimora-capture and names that.
capture=${BRIMORA_CAPTURE:-}
if [ -z "$capture" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target brimora-capture
  capture=build/release/brimora-capture
fi
