"""Another program changing calendar folders, the ways editors and sync
programs do: outside_change.py ACTION ARGUMENTS...

  write PATH UID TITLE      writes an event file in place
  replace PATH UID TITLE    writes a temporary file and renames it over PATH
  delete PATH               removes a file
  add-calendar FOLDER TITLE makes a calendar folder (and those above it) with its display name
  remove-calendar FOLDER    removes a calendar folder and all it holds
  retitle FOLDER TITLE      writes a calendar's display name
  replace-calendar FOLDER   puts a copy of the folder in its place by renames
"""
import os
import shutil
import sys


def event(uid, title):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Outside//EN\r\nBEGIN:VEVENT\r\n"
            f"UID:{uid}\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:{title}\r\n"
            "DTSTART:20240601T080000Z\r\nDTEND:20240601T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


def main(action, *args):
    if action == "write":
        with open(args[0], "w", newline="") as out:
            out.write(event(args[1], args[2]))
    elif action == "replace":
        temporary = os.path.join(os.path.dirname(args[0]), ".sync-" + os.path.basename(args[0]))
        with open(temporary, "w", newline="") as out:
            out.write(event(args[1], args[2]))
        os.rename(temporary, args[0])
    elif action == "delete":
        os.remove(args[0])
    elif action == "add-calendar":
        os.makedirs(args[0])
        with open(os.path.join(args[0], "displayname"), "w") as out:
            out.write(args[1])
    elif action == "remove-calendar":
        shutil.rmtree(args[0])
    elif action == "retitle":
        with open(os.path.join(args[0], "displayname"), "w") as out:
            out.write(args[1])
    elif action == "replace-calendar":
        parent, name = os.path.split(args[0])
        fresh, old = os.path.join(parent, "." + name + ".new"), os.path.join(parent, "." + name + ".old")
        shutil.copytree(args[0], fresh)
        os.rename(args[0], old)
        os.rename(fresh, args[0])
        shutil.rmtree(old)
    else:
        sys.exit("unknown action " + action)


main(*sys.argv[1:])
