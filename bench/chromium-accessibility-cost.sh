#!/usr/bin/env bash
# What --force-renderer-accessibility costs Chromium: its CPU time and memory
# over SECONDS (60 by default) on three local pages (a long article read by
# scrolling, a page with a running animation, a form being typed into), each
# run once without and once with the switch, on a private desktop (Xvfb, a
# session bus with the accessibility bus, the desktop's switch on, the
# shield's events listened to by kestravin-atspi-probe --listen) as a person
# with the browser shield has it. Usage:
#   [PROBE=path/to/kestravin-atspi-probe] bench/chromium-accessibility-cost.sh [seconds]
# Prints one line per run: CPU as a share of one core over the window, the
# browser's private memory (all its processes) at the end, and the events the
# listener received.
set -euo pipefail
seconds="${1:-60}"
settle=10
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
probe="${PROBE:-$root/build/test/tools/kestravin-atspi-probe}"
if [ ! -x "$probe" ]; then
    echo "no $probe: build the target kestravin-atspi-probe or set PROBE" >&2
    exit 2
fi

work="$(mktemp -d)"
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/pages" "$work/runtime"
chmod 700 "$work/runtime"
{
    echo '<!doctype html><html lang="pt"><head><meta charset="utf-8"><title>Artigo longo</title></head><body>'
    for section in $(seq 60); do
        echo "<h2>Seção $section</h2>"
        for paragraph in $(seq 8); do
            echo "<p>Parágrafo $paragraph da seção $section. Lorem ipsum dolor sit amet, consectetur adipiscing" \
                "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam," \
                "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat." \
                "<a href=\"#s$section-$paragraph\">Nota $paragraph</a></p>"
        done
    done
    # Read as a person reads: a screenful further every two seconds.
    echo '<script>setInterval(() => window.scrollBy(0, 400), 2000);</script></body></html>'
} >"$work/pages/article.html"
cat >"$work/pages/animation.html" <<'HTML'
<!doctype html><html lang="pt"><head><meta charset="utf-8"><title>Animação</title>
<style>
.ball { width: 60px; height: 60px; border-radius: 30px; background: #c60; position: absolute; top: 200px;
        animation: run 2s linear infinite alternate; }
@keyframes run { from { left: 20px; } to { left: 800px; } }
</style></head><body>
<h1>Placar</h1><p id="clock">0</p><div class="ball"></div>
<script>let n = 0; setInterval(() => { document.getElementById('clock').textContent = String(++n); }, 100);</script>
</body></html>
HTML
{
    echo '<!doctype html><html lang="pt"><head><meta charset="utf-8"><title>Formulário</title></head><body><form>'
    for field in $(seq 40); do
        echo "<label>Campo $field <input name=\"f$field\"></label><br>"
    done
    echo '<label>Mensagem <textarea id="message" rows="8" cols="60"></textarea></label>'
    echo '<select name="s"><option>Um</option><option>Dois</option><option>Três</option></select></form>'
    # Typed into, a few letters a second.
    echo '<script>const m = document.getElementById("message"); m.focus(); let i = 0;'
    echo 'setInterval(() => { m.value += "abcdefghij "[i++ % 11]; }, 250);</script></body></html>'
} >"$work/pages/form.html"

port=$((20000 + RANDOM % 20000))
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/pages" >/dev/null 2>&1 &
pids+=($!)

display=":$((200 + RANDOM % 300))"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
export XDG_RUNTIME_DIR="$work/runtime"
export HOME="$work/home"
mkdir -p "$HOME"
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/bus" ] && break; sleep 0.1; done
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus")"
export DBUS_SESSION_BUS_ADDRESS
# The desktop's accessibility switch, as the shield sets it.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null

sandbox=()
if [ "$(id -u)" -eq 0 ]; then
    sandbox=(--no-sandbox)
fi

# CPU ticks (user + system) of every process of the profile.
ticks_of() {
    local total=0 pid
    for pid in $(pgrep -f -- "--user-data-dir=$1" || true); do
        if [ -r "/proc/$pid/stat" ]; then
            total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
        fi
    done
    echo "$total"
}
# Private memory (USS) of every process of the profile, in MB: what the
# browser holds on its own, whatever other programs share with it.
private_of() {
    local total=0 pid
    for pid in $(pgrep -f -- "--user-data-dir=$1" || true); do
        total=$((total + $(awk '/^Private_(Clean|Dirty):/ { sum += $2 } END { print sum + 0 }' \
            "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
    done
    echo $((total / 1024))
}

hz="$(getconf CLK_TCK)"
echo "# $(chromium --version 2>/dev/null), load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-10s %-8s %8s %8s %8s\n' page switch cpu% priv_MB events
for page in article animation form; do
    for mode in without with; do
        profile="$work/profile-$page-$mode"
        flags=()
        if [ "$mode" = with ]; then
            flags=(--force-renderer-accessibility)
        fi
        QT_QPA_PLATFORM=offscreen "$probe" --listen $((settle + seconds + 2)) >"$work/events" 2>/dev/null &
        listener=$!
        sleep 1
        chromium "${sandbox[@]}" --no-first-run --disable-background-networking --disable-component-update \
            --disable-sync --password-store=basic --user-data-dir="$profile" --window-size=1200,850 "${flags[@]}" \
            "http://127.0.0.1:$port/$page.html" >/dev/null 2>&1 &
        browser=$!
        sleep "$settle"
        before="$(ticks_of "$profile")"
        sleep "$seconds"
        after="$(ticks_of "$profile")"
        private="$(private_of "$profile")"
        kill "$browser" 2>/dev/null || true
        wait "$browser" 2>/dev/null || true
        # Its other processes end with it; any left after 10 s are ended by id.
        for _ in $(seq 100); do
            [ -z "$(pgrep -f -- "--user-data-dir=$profile" || true)" ] && break
            sleep 0.1
        done
        for pid in $(pgrep -f -- "--user-data-dir=$profile" || true); do kill -9 "$pid" 2>/dev/null || true; done
        wait "$listener" 2>/dev/null || true
        sleep 2
        printf '%-10s %-8s %8.1f %8d %8s\n' "$page" "$mode" \
            "$(awk -v t="$((after - before))" -v hz="$hz" -v s="$seconds" 'BEGIN { print t * 100 / hz / s }')" "$private" \
            "$(awk '{ print $1 }' "$work/events")"
    done
done
