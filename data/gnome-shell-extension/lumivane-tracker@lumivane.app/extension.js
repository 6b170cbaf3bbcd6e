// Reports the focused window to Lumivane's activity tracker. GNOME Shell
// tells no other program which window is in front; this extension sends the
// window's application id, class and fullscreen state to the tracker's own
// bus name whenever one of them changes, and to nobody else. Lumivane accepts
// the report only from GNOME Shell's connection.
/* exported init */
'use strict';

const {Gio, GLib, Shell} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const Focus = ExtensionUtils.getCurrentExtension().imports.focus;

const TRACKER_NAME = 'app.lumivane.Lumivane.Tracker';
const TRACKER_PATH = '/app/lumivane/FocusedWindow';
const TRACKER_INTERFACE = 'app.lumivane.FocusedWindow';
const CALL_TIMEOUT_MS = 2000;

// Lumivane asks for a fresh report when it starts watching. The report
// still goes only to the tracker's name, never back to whoever asked.
const OWN_PATH = '/app/lumivane/ShellExtension';
const OWN_INTERFACE = `<node>
  <interface name="app.lumivane.ShellExtension">
    <method name="Resend"/>
  </interface>
</node>`;

const WINDOW_CHANGES = ['notify::fullscreen', 'notify::wm-class', 'notify::gtk-application-id'];

class FocusReporter {
    enable() {
        this._last = null;
        this._window = null;
        this._windowSignals = [];
        this._windowTracker = Shell.WindowTracker.get_default();
        this._focusSignal = global.display.connect('notify::focus-window', () => this._follow());
        this._appSignal = this._windowTracker.connect('notify::focus-app', () => this._report(false));
        this._exported = Gio.DBusExportedObject.wrapJSObject(OWN_INTERFACE, this);
        this._exported.export(Gio.DBus.session, OWN_PATH);
        this._nameWatch = Gio.bus_watch_name(Gio.BusType.SESSION, TRACKER_NAME,
            Gio.BusNameWatcherFlags.NONE,
            () => this._report(true),
            () => {
                this._last = null;
            });
        this._follow();
    }

    disable() {
        Gio.bus_unwatch_name(this._nameWatch);
        this._exported.unexport();
        this._exported = null;
        this._windowTracker.disconnect(this._appSignal);
        global.display.disconnect(this._focusSignal);
        this._forgetWindow();
        this._windowTracker = null;
        this._last = null;
    }

    // D-Bus method of OWN_INTERFACE.
    Resend() {
        this._report(true);
    }

    _follow() {
        this._forgetWindow();
        const win = global.display.focus_window;
        if (win) {
            this._window = win;
            this._windowSignals = WINDOW_CHANGES.map(name => win.connect(name, () => this._report(false)));
            this._windowSignals.push(win.connect('unmanaged', () => this._forgetWindow()));
        }
        this._report(false);
    }

    _forgetWindow() {
        for (const id of this._windowSignals)
            this._window.disconnect(id);
        this._windowSignals = [];
        this._window = null;
    }

    _report(always) {
        const win = this._window;
        const app = win ? this._windowTracker.get_window_app(win) : null;
        const report = Focus.describeWindow(win, app);
        if (!always && this._last && Focus.sameReport(this._last, report))
            return;
        this._last = report;
        Gio.DBus.session.call(TRACKER_NAME, TRACKER_PATH, TRACKER_INTERFACE, 'Update',
            new GLib.Variant('(ssb)', [report.appId, report.wmClass, report.fullscreen]),
            null, Gio.DBusCallFlags.NO_AUTO_START, CALL_TIMEOUT_MS, null,
            (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {
                    // Lumivane is not running or went away: it asks again
                    // when it comes back.
                }
            });
    }
}

function init() {
    return new FocusReporter();
}
