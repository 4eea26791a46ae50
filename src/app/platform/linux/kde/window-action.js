// Run once by Kestravin and then unloaded: does one thing to one window, then
// says so. The markers are the window's id, the action (minimize, activate)
// and the token Kestravin waits for (the secret of its start and a number).
const kestravin = "@SERVICE@";
const target = "@WINDOW@";
const action = "@ACTION@";

const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
let done = false;
for (let i = 0; i < windows.length; ++i) {
    const window = windows[i];
    if (String(window.internalId) !== target) {
        continue;
    }
    if (action === "minimize" && window.minimizable) {
        window.minimized = true;
        done = true;
    } else if (action === "activate") {
        window.minimized = false;
        if (workspace.windowActivated) {
            workspace.activeWindow = window;
        } else {
            workspace.activeClient = window;
        }
        done = true;
    }
}
callDBus(kestravin, "/com/kestravin/KWinWindows", "com.kestravin.KWinWindows", "ActionDone",
    "@TOKEN@", done ? "true" : "false");
