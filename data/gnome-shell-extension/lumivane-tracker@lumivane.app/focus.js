// What the focused window tells Lumivane: the id of its application, its
// window class and whether it is fullscreen. Never the title, which carries
// document names and page titles. Free of the shell's own modules, so a
// small harness can load it outside GNOME Shell.
/* exported EMPTY_REPORT, describeWindow, sameReport */
'use strict';

var EMPTY_REPORT = Object.freeze({appId: '', wmClass: '', fullscreen: false});

// Longest text passed on; a longer one is cut.
const MAX_TEXT = 256;

function text(value) {
    return typeof value === 'string' ? value.slice(0, MAX_TEXT) : '';
}

function call(object, method) {
    return object && typeof object[method] === 'function' ? object[method]() : null;
}

// The desktop entry id of `app` (a Shell.App or null) without ".desktop".
// The shell makes up ids like "window:12" for windows without an entry:
// those name no application.
function appIdOf(app) {
    const id = text(call(app, 'get_id'));
    return id.endsWith('.desktop') ? id.slice(0, -'.desktop'.length) : '';
}

// The report for `win` (a Meta.Window, or null when nothing has the focus)
// whose application the shell found to be `app`.
function describeWindow(win, app) {
    if (!win)
        return EMPTY_REPORT;
    // A sandboxed application names itself; else the entry the shell matched,
    // else what GTK and Wayland clients set as their id.
    const appId = text(call(win, 'get_sandboxed_app_id')) || appIdOf(app) ||
        text(call(win, 'get_gtk_application_id'));
    return Object.freeze({
        appId,
        wmClass: text(call(win, 'get_wm_class')),
        fullscreen: call(win, 'is_fullscreen') === true,
    });
}

function sameReport(a, b) {
    return a.appId === b.appId && a.wmClass === b.wmClass && a.fullscreen === b.fullscreen;
}
