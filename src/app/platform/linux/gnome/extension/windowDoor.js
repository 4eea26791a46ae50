// The body shared by both forms of the extension (see CMakeLists.txt, which
// puts each form's imports before it and its entry point after it). It needs
// `Gio`, `GLib` and `Shell` in scope and the shell's `global`.
//
// It offers the person's own session bus one small interface: which window is
// in front, and minimize, activate or raise one window by its number. Nothing
// else: no evaluation of code, no files, no other windows' contents.

const BUS_NAME = 'com.kestravin.ShellWindows';
const OBJECT_PATH = '/com/kestravin/ShellWindows';
const INTERFACE_XML = `<node>
  <interface name="com.kestravin.ShellWindows">
    <method name="FrontWindow">
      <arg type="t" name="window" direction="out"/>
      <arg type="s" name="appId" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
      <arg type="s" name="title" direction="out"/>
    </method>
    <method name="Minimize">
      <arg type="t" name="window" direction="in"/>
      <arg type="b" name="done" direction="out"/>
    </method>
    <method name="Activate">
      <arg type="t" name="window" direction="in"/>
      <arg type="b" name="done" direction="out"/>
    </method>
    <method name="Raise">
      <arg type="t" name="window" direction="in"/>
      <arg type="b" name="done" direction="out"/>
    </method>
    <signal name="FrontWindowChanged">
      <arg type="t" name="window"/>
      <arg type="s" name="appId"/>
      <arg type="u" name="pid"/>
      <arg type="s" name="title"/>
    </signal>
  </interface>
</node>`;

class WindowDoor {
    constructor() {
        this._tracker = Shell.WindowTracker.get_default();
        this._front = null;
        this._frontSignals = [];
        this._last = '';

        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(
            Gio.DBus.session, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);

        this._focusId = global.display.connect('notify::focus-window', () => this._followFront());
        // The tracker may learn a window's app after the window took focus.
        this._trackerId = this._tracker.connect('notify::focus-app', () => this._announce());
        this._followFront();
    }

    destroy() {
        global.display.disconnect(this._focusId);
        this._tracker.disconnect(this._trackerId);
        this._forgetFront();
        Gio.bus_unown_name(this._nameId);
        this._object.unexport();
        this._object = null;
    }

    FrontWindow() {
        return this._describe(global.display.focus_window);
    }

    Minimize(id) {
        const window = this._window(id);
        if (!window || !window.can_minimize())
            return false;
        window.minimize();
        return true;
    }

    Activate(id) {
        const window = this._window(id);
        if (!window)
            return false;
        window.activate(global.display.get_current_time_roundtrip());
        return true;
    }

    Raise(id) {
        const window = this._window(id);
        if (!window)
            return false;
        window.raise();
        return true;
    }

    // Only the ordinary windows of apps answer to a number: never the shell's
    // own surfaces.
    _window(id) {
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            if (window && window.get_id() === id && !window.is_override_redirect() && !window.skip_taskbar)
                return window;
        }
        return null;
    }

    _describe(window) {
        if (!window)
            return [0, '', 0, ''];
        const app = this._tracker.get_window_app(window);
        const pid = window.get_pid();
        return [window.get_id(), app ? app.get_id() : '', pid > 0 ? pid : 0, window.get_title() || ''];
    }

    _followFront() {
        this._forgetFront();
        const window = global.display.focus_window;
        if (window) {
            this._front = window;
            this._frontSignals = [
                window.connect('notify::title', () => this._announce()),
                window.connect('notify::wm-class', () => this._announce()),
                window.connect('notify::gtk-application-id', () => this._announce()),
            ];
        }
        this._announce();
    }

    _forgetFront() {
        if (this._front) {
            for (const id of this._frontSignals)
                this._front.disconnect(id);
        }
        this._front = null;
        this._frontSignals = [];
    }

    _announce() {
        const front = this._describe(global.display.focus_window);
        const key = JSON.stringify(front);
        if (key === this._last)
            return;
        this._last = key;
        this._object.emit_signal('FrontWindowChanged', new GLib.Variant('(tsus)', front));
    }
}
