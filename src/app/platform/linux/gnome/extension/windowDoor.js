// The body shared by both forms of the extension (see CMakeLists.txt, which
// puts each form's imports before it and its entry point after it). It needs
// `Gio`, `GLib` and `Shell` in scope and the shell's `global`.
//
// It offers Kestravin one small interface on the person's session bus: which
// window is in front, and minimize, activate or raise one window by its
// number. Nothing else: no evaluation of code, no files, no other windows'
// contents. It serves Kestravin only: the connection that owns the
// application's own name (com.kestravin.app, held for as long as it runs and
// never handed over). Every other caller is refused, and the front window's
// changes go to that connection alone, never to the whole bus.

const BUS_NAME = 'com.kestravin.ShellWindows';
const CLIENT_NAME = 'com.kestravin.app';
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
        this._client = null;

        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(
            Gio.DBus.session, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
        this._clientWatch = Gio.bus_watch_name_on_connection(
            Gio.DBus.session, CLIENT_NAME, Gio.BusNameWatcherFlags.NONE,
            (connection, name, owner) => this._setClient(owner),
            () => this._setClient(null));

        this._focusId = global.display.connect('notify::focus-window', () => this._followFront());
        // The tracker may learn a window's app after the window took focus.
        this._trackerId = this._tracker.connect('notify::focus-app', () => this._announce());
        this._followFront();
    }

    destroy() {
        global.display.disconnect(this._focusId);
        this._tracker.disconnect(this._trackerId);
        this._forgetFront();
        Gio.bus_unwatch_name(this._clientWatch);
        Gio.bus_unown_name(this._nameId);
        this._object.unexport();
        this._object = null;
    }

    FrontWindowAsync(params, invocation) {
        this._serve(invocation, () => new GLib.Variant('(tsus)', this._describe(global.display.focus_window)));
    }

    MinimizeAsync([id], invocation) {
        this._serve(invocation, () => {
            const window = this._window(id);
            if (!window || !window.can_minimize())
                return false;
            window.minimize();
            return true;
        });
    }

    ActivateAsync([id], invocation) {
        this._serve(invocation, () => {
            const window = this._window(id);
            if (!window)
                return false;
            window.activate(global.display.get_current_time_roundtrip());
            return true;
        });
    }

    RaiseAsync([id], invocation) {
        this._serve(invocation, () => {
            const window = this._window(id);
            if (!window)
                return false;
            window.raise();
            return true;
        });
    }

    // Answers the call with `act()` when it comes from Kestravin, else refuses
    // it. The bus is asked for the name's primary owner at every call, so
    // that neither a program queued for the name nor one that held it a
    // moment ago is served, and a call right after the application took its
    // name is not refused.
    _serve(invocation, act) {
        this._askOwner(owner => {
            if (!this._object)
                return;
            if (!owner || invocation.get_sender() !== owner) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                    'Only Kestravin may use this interface');
                return;
            }
            const result = act();
            invocation.return_value(result instanceof GLib.Variant ? result : new GLib.Variant('(b)', [result]));
        });
    }

    // Calls `then` with the unique name of the primary owner of the
    // application's name, null when nobody owns it.
    _askOwner(then) {
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetNameOwner', new GLib.Variant('(s)', [CLIENT_NAME]), new GLib.VariantType('(s)'),
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                let owner = null;
                try {
                    [owner] = connection.call_finish(result).deepUnpack();
                } catch (e) {
                    owner = null;
                }
                if (owner !== this._client)
                    this._setClient(owner);
                then(owner || null);
            });
    }

    _setClient(owner) {
        if (owner === this._client)
            return;
        this._client = owner || null;
        // The new client learns the window in front at once.
        this._last = '';
        this._announce();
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

    // Tells Kestravin, and nobody else, of a change of the window in front:
    // the signal goes to the name's primary owner as the bus names it at
    // that moment.
    _announce() {
        if (!this._client || !this._object)
            return;
        this._askOwner(owner => {
            if (!owner || !this._object)
                return;
            const front = this._describe(global.display.focus_window);
            const key = owner + JSON.stringify(front);
            if (key === this._last)
                return;
            this._last = key;
            try {
                Gio.DBus.session.emit_signal(owner, OBJECT_PATH, 'com.kestravin.ShellWindows',
                    'FrontWindowChanged', new GLib.Variant('(tsus)', front));
            } catch (e) {
                logError(e, 'Kestravin: cannot tell the window in front');
            }
        });
    }
}
