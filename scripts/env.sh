# Sourced by the scripts: the environment the program and its tests run in.
# Qt WebEngine refuses to start as root unless its sandbox is off; only then is it turned off.
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export CORVINA_BUILD_DIR=${CORVINA_BUILD_DIR:-build}
