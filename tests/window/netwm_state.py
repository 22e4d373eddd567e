#!/usr/bin/env python3
"""Asks the window manager to add or remove _NET_WM_STATE properties of a
window, as a pager would: netwm_state.py <window id> add|remove ATOM [ATOM]."""
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]

window, action, *names = sys.argv[1:]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
atom = lambda name: x11.XInternAtom(display, name.encode(), 0)
event = Event()
event.client.type = 33  # ClientMessage
event.client.send_event = 1
event.client.window = int(window, 0)
event.client.message_type = atom("_NET_WM_STATE")
event.client.format = 32
props = [atom(n) for n in names] + [0, 0]
event.client.data[:] = [{"remove": 0, "add": 1}[action], props[0], props[1], 1, 0]
mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, mask, ctypes.byref(event))
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XFlush(display)
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay(display)
