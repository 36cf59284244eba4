"""What the tests of the own-folder rule share: a tally of failed checks, a
snapshot of a folder's entries, and a table of path tricks run case by
case, each in a folder of its own holding a vehicle's folder with its tuned
plug-in and a user's own files, which must come out of it as they went in.
"""
import hashlib
import os
import sys


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, what, condition, detail=""):
        if not condition:
            self.failures.append("%s%s" % (what, (": " + detail) if detail else ""))

    def finish(self, passed):
        if self.failures:
            print("\n".join(self.failures))
            sys.exit(1)
        print(passed)


def snapshot(folder):
    """Every entry below a folder, with a digest of each file's bytes or where a link leads."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                seen[os.path.relpath(path, folder)] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                seen[os.path.relpath(path, folder)] = "<dir>"
            else:
                with open(path, "rb") as f:
                    seen[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return seen


def set_up(root, vehicle, marked):
    """The vehicle's folder (named `vehicle`), user/precious.txt, a link to
    each of the vehicle and an empty folder, and for each (folder, marker,
    name, target under root) of `marked` a folder marked by the tool but for
    `name`, a link to `target`."""
    def at(name):
        return os.path.join(root, name)
    os.makedirs(at(vehicle))
    with open(at(vehicle + "/AtsPlugin.dll"), "wb") as f:
        f.write(b"MZ the user's tuned plug-in")
    with open(at(vehicle + "/AtsPlugin.ini"), "wb") as f:
        f.write(b"[DATA]\r\nPdecelerate=3.1\r\nMargin=25\r\n")
    os.makedirs(at("user"))
    with open(at("user/precious.txt"), "wb") as f:
        f.write(b"the user's own")
    os.symlink(vehicle, at("link-to-vehicle"))
    os.makedirs(at("empty-target"))
    os.symlink("empty-target", at("link-to-empty"))
    for name, marker, link_name, target in marked:
        os.makedirs(at(name))
        if link_name != marker:
            with open(at(os.path.join(name, marker)), "w") as f:
                f.write("marker\n")
        os.symlink(at(target), at(os.path.join(name, link_name)))


def run_cases(checks, work, cases, prepare, vehicle, invoke, fields):
    """Runs each case of `cases`, (what, words before the folder, the folder,
    words after it, exit code, part of the message), in work/case-<n> made by
    prepare(root); invoke(root, *words) runs the program there and returns
    its exit code and standard error; fields(root) fills the {...} of the
    folder and the message. A refusal makes no folder; the one case that
    runs (exit code 0) writes through a link to an empty folder."""
    for number, (what, before, folder, after, expected_code, message) in enumerate(cases):
        root = os.path.join(work, "case-%d" % number)
        prepare(root)
        names = fields(root)
        kept = snapshot(os.path.join(root, vehicle)), snapshot(os.path.join(root, "user"))
        listed = sorted(os.listdir(root))
        code, err = invoke(root, *before, folder.format(**names), *after)
        checks(what + ": exit code", code == expected_code, "%d: %s" % (code, err))
        checks(what + ": says why", message.format(**names) in err, repr(err))
        checks(what + ": the vehicle and the user's files as they were",
               (snapshot(os.path.join(root, vehicle)), snapshot(os.path.join(root, "user"))) == kept)
        if expected_code == 0:
            checks(what + ": the files are where the link leads",
                   os.path.isfile(os.path.join(root, "empty-target", "summary.txt")) and
                   os.path.islink(os.path.join(root, "link-to-empty")))
        else:
            checks(what + ": no folder made", sorted(os.listdir(root)) == listed, str(sorted(os.listdir(root))))
