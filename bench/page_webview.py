# The page in a real WebKitGTK web view set up as JUCE sets up its own on Linux (no hardware
# acceleration, so everything is painted in software), with the tests' fake native side: a
# running sequencer's ticks for a few seconds per case, the CPU time (user + system) of the web
# view's processes as a share of one core, and frame times from the page's animation frames.
# Run by bench/page_webview.mjs, which writes the fake and the cases:
#   python3 bench/page_webview.py CASES.json
import json
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def tree_seconds(root):
    parent, cpu = {}, {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                s = f.read()
        except OSError:
            continue
        fields = s[s.rindex(")") + 2:].split(" ")
        parent[int(d)] = int(fields[1])
        cpu[int(d)] = (int(fields[11]) + int(fields[12])) / TICKS
    total = 0.0
    for pid, t in cpu.items():
        p = pid
        while p > 1:
            if p == root:
                total += t
                break
            p = parent.get(p, 0)
    return total


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    cases = config["cases"]
    results = []
    window = Gtk.Window()
    window.set_default_size(config.get("width", 1152), config.get("height", 720))
    state = {"view": None, "case": -1, "start": 0.0, "cpu": 0.0}

    def run_case():
        state["case"] += 1
        if state["case"] >= len(cases):
            Gtk.main_quit()
            return
        case = cases[state["case"]]
        if state["view"] is not None:
            window.remove(state["view"])
            state["view"].destroy()
        settings = WebKit2.Settings()
        settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
        settings.set_allow_file_access_from_file_urls(True)
        manager = WebKit2.UserContentManager()
        manager.add_script(WebKit2.UserScript.new(
            case["init"], WebKit2.UserContentInjectedFrames.TOP_FRAME,
            WebKit2.UserScriptInjectionTime.START, None, None))
        view = WebKit2.WebView.new_with_user_content_manager(manager)
        view.set_settings(settings)
        state["view"] = view
        window.add(view)
        window.show_all()
        view.load_uri("file://" + config["page"])
        GLib.timeout_add(config.get("settle_ms", 2500), start_case)

    def start_case():
        case = cases[state["case"]]
        state["cpu"] = tree_seconds(os.getpid())
        state["start"] = time.monotonic()
        state["view"].evaluate_javascript(case["play"], -1, None, None, None, None, None)
        GLib.timeout_add(int(config["seconds"] * 1000) + 300, end_case)
        return False

    def end_case():
        wall = time.monotonic() - state["start"]
        busy = 100.0 * (tree_seconds(os.getpid()) - state["cpu"]) / wall

        def done(view, result, _data=None):
            try:
                value = json.loads(view.evaluate_javascript_finish(result).to_string())
            except Exception as e:  # noqa: BLE001 - reported as a missing figure
                value = {"error": str(e)}
            case = cases[state["case"]]
            results.append({"name": case["name"], "busy": busy, **value})
            run_case()

        state["view"].evaluate_javascript("JSON.stringify(window.__figures || {})", -1, None, None, None, done, None)
        return False

    window.connect("destroy", Gtk.main_quit)
    GLib.idle_add(run_case)
    Gtk.main()
    print(json.dumps(results))


main()
