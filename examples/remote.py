#!/usr/bin/python3
"""Start a perfusion run from Python, follow its valve events, mark it and stop it.

Talks to a running Vantor-4 program (the window with remote control on, or
`vantor4-cli serve`) through its control socket and its event stream:

  1. sends `status`; opens --experiment PATH, or, when no experiment is open,
     the demo experiment (examples/demo.json, made into demo.kdx beside the
     control socket with `vantor4-cli build`); then `mode online` and `run`,
     printing each reply;
  2. prints each valve event (time, channels opened and closed, their drug)
     for --seconds seconds, or until the run ends (Ctrl+C ends it early);
  3. sends `mark TEXT` and, while the run is still going, `stop`.

The endpoints are the program's defaults ($XDG_RUNTIME_DIR/vantor4/control
and .../events, or /tmp/vantor4-UID/...) unless --control and --events say
otherwise. A tcp:// endpoint needs --server-key (the program's public key)
and this computer's key pair remote.pub/remote.key in ~/.config/vantor4,
which `vantor4-cli remote` makes on first use. Each command must be begun by
the program within the time this script waits for its reply, or is not
carried out at all.

Exit status: 0 done, 1 a command refused ("ok": false), 2 no reply or bad input.
Needs pyzmq (Debian: python3-zmq).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

import zmq

REPLY_TIMEOUT_MS = 5000


class NoReply(Exception):
    pass


class Refused(Exception):
    pass


class NoExperiment(Exception):
    pass


def default_folder():
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    return os.path.join(runtime, "vantor4") if runtime else "/tmp/vantor4-%d" % os.getuid()


def config_folder():
    config = os.environ.get("XDG_CONFIG_HOME", "")
    if not config.startswith("/"):
        config = os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(config, "vantor4")


def connect(context, kind, endpoint, server_key):
    sock = context.socket(kind)
    sock.setsockopt(zmq.LINGER, 0)
    if endpoint.startswith("tcp://"):
        if not server_key:
            sys.exit("%s: a tcp:// endpoint needs --server-key" % endpoint)
        folder = config_folder()
        try:
            with open(os.path.join(folder, "remote.pub")) as pub, open(os.path.join(folder, "remote.key")) as key:
                sock.curve_publickey = pub.read().strip().encode()
                sock.curve_secretkey = key.read().strip().encode()
        except OSError as e:
            sys.exit("no key pair in %s (%s): make it with vantor4-cli remote --control %s --server-key KEY status"
                     % (folder, e.strerror, endpoint))
        sock.curve_serverkey = server_key.encode()
    sock.connect(endpoint)
    return sock


def command(control, endpoint, text):
    """Sends one command; its reply, printed. Refused raises Refused."""
    # The program drops a command it cannot begin before this script gives up on it.
    control.send_string(json.dumps({"command": text, "deadline_ms": REPLY_TIMEOUT_MS}))
    if not control.poll(REPLY_TIMEOUT_MS):
        raise NoReply("no reply from %s within %d s: is the program running with remote control on?"
                      % (endpoint, REPLY_TIMEOUT_MS // 1000))
    reply = json.loads(control.recv())
    print("%-14s -> %s" % (text, json.dumps(reply)))
    if not reply.get("ok"):
        raise Refused("%s: refused: %s" % (text, reply.get("error", "no reason given")))
    return reply


def find_cli():
    """vantor4-cli on the PATH, else the one built in this source tree; None when neither."""
    found = shutil.which("vantor4-cli")
    built = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "build", "cli", "vantor4-cli")
    return found or (built if os.access(built, os.X_OK) else None)


def demo_experiment(control_endpoint):
    """Makes the demo experiment beside the control socket; its path. NoExperiment says what to do instead."""
    todo = ("no experiment is open: give --experiment PATH (an experiment file on the program's computer), "
            "or open one first with: vantor4-cli remote open PATH")
    demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.json")
    cli = find_cli()
    if not control_endpoint.startswith("ipc://") or not os.path.exists(demo) or not cli:
        raise NoExperiment(todo + " (the demo is made with: vantor4-cli build examples/demo.json demo.kdx)")
    path = os.path.join(os.path.dirname(control_endpoint[len("ipc://"):]), "demo.kdx")
    built = subprocess.run([cli, "build", demo, path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if built.returncode != 0:
        raise NoExperiment("%s (%s build: %s)" % (todo, cli, built.stderr.strip()))
    return path


def valve_line(event):
    """One line for a valve event: 12.340 s  10:31:02.123456  opened 2 (ACh 10 uM)  closed 1 (Ringer)"""
    def channels(opened):
        return ", ".join("%d (%s)" % (c["channel"], c["drug"] or "no drug")
                         for c in event["changed"] if c["open"] == opened)
    parts = ["%9.3f s" % (event["offset_us"] / 1e6), event["t_utc"][11:26]]
    if channels(True):
        parts.append("opened " + channels(True))
    if channels(False):
        parts.append("closed " + channels(False))
    if not event["changed"]:
        parts.append("unchanged, open: %s" % (event["open"] or "none"))
    return "  ".join(parts)


def follow(events, seconds):
    """Prints valve events until the run ends or seconds pass; True when it ended."""
    deadline = time.monotonic() + seconds
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not events.poll(int(left * 1000) + 1):
                if time.monotonic() >= deadline:
                    return False
                continue
            topic, body = events.recv_multipart()
            event = json.loads(body)
            if topic == b"valve":
                print(valve_line(event))
            elif topic == b"run" and event.get("event") == "ended":
                print("run ended: %s" % event.get("how", ""))
                return True
    except KeyboardInterrupt:
        print("interrupted")
        return False


def main():
    folder = default_folder()
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--control", default="ipc://" + os.path.join(folder, "control"),
                        help="the control socket (default %(default)s)")
    parser.add_argument("--events", default="ipc://" + os.path.join(folder, "events"),
                        help="the event stream (default %(default)s)")
    parser.add_argument("--server-key", help="the program's public key, for tcp:// endpoints")
    parser.add_argument("--seconds", type=float, default=30, help="how long to follow the run (default 30)")
    parser.add_argument("--mark", default="washed in", help='the mark\'s text (default "washed in")')
    parser.add_argument("--experiment", help="the experiment to open first, a path on the program's computer "
                        "(default: the one open, else the demo experiment)")
    args = parser.parse_args()

    context = zmq.Context()
    # Subscribed before the run starts, so that its first valve event is seen.
    events = connect(context, zmq.SUB, args.events, args.server_key)
    events.setsockopt(zmq.SUBSCRIBE, b"valve")
    events.setsockopt(zmq.SUBSCRIBE, b"run")
    control = connect(context, zmq.REQ, args.control, args.server_key)
    try:
        status = command(control, args.control, "status")
        if args.experiment:
            command(control, args.control, "open " + os.path.abspath(args.experiment))
        elif status.get("experiment") is None:
            command(control, args.control, "open " + demo_experiment(args.control))
        command(control, args.control, "mode online")
        command(control, args.control, "run")
        ended = follow(events, args.seconds)
        command(control, args.control, "mark " + args.mark)
        if not ended:
            command(control, args.control, "stop")
    except (Refused, NoExperiment) as e:
        print(e, file=sys.stderr)
        return 1
    except NoReply as e:
        print(e, file=sys.stderr)
        return 2
    finally:
        context.destroy(linger=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
