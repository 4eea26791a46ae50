'use strict';
/* exported init */
// GNOME Shell 43 and 44.

const {Gio, GLib, Shell} = imports.gi;

