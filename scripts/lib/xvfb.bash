# xvfb.bash - sourced by the scripts that need a display of their own.
# start_xvfb WxH DIR: starts Xvfb on a display it picks itself (so scripts running side by side
# never share one), waits until it takes clients, sets xvfb_pid and exports DISPLAY. Its log is
# DIR/xvfb.log. The caller's trap kills "$xvfb_pid".
# -noreset: by default an X server resets when its last client leaves, and drops every client
# still in its connection handshake. A script's short-lived xwininfo or xdotool is often that
# last client, and the one dropped can be the program under test (SDL's message box opens its
# display in a child process of its own); under load the handshake is slow enough for that.
start_xvfb() {
    local size=$1 dir=$2 waited
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
    xvfb_pid=$!
    for ((waited = 0; waited < 1200; waited++)); do
        [[ -s "$dir/display" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2; return 1; }
        sleep 0.05
    done
    [[ -s "$dir/display" ]] || { echo "Xvfb gave no display within 60 s" >&2; return 1; }
    export DISPLAY=":$(head -n 1 "$dir/display")"
}
