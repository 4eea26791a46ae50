// Loaded into KWin by Kestravin for as long as it runs: tells it every window
// that comes to the front. KWin 5 names the signal clientActivated, KWin 6
// windowActivated. Kestravin writes its own bus name and the secret of its
// start in place of the markers; it believes no report without that secret.
const kestravin = "@SERVICE@";
const token = "@TOKEN@";

function tell(window) {
    if (!window) {
        callDBus(kestravin, "/com/kestravin/KWinWindows", "com.kestravin.KWinWindows", "WindowActivated",
            token, "", "", "", "0", "");
        return;
    }
    callDBus(kestravin, "/com/kestravin/KWinWindows", "com.kestravin.KWinWindows", "WindowActivated",
        token, String(window.internalId), String(window.desktopFileName || ""), String(window.resourceClass || ""),
        String(window.pid > 0 ? window.pid : 0), String(window.caption || ""));
}

if (workspace.windowActivated) {
    workspace.windowActivated.connect(tell);
    tell(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(tell);
    tell(workspace.activeClient);
}
