"""An independent reader of iCalendar files (Python's icalendar): prints,
for each event or to-do of the file named by the one argument, one line
"UID|SUMMARY|start|end" with the times as ISO 8601 in UTC (dates as
YYYY-MM-DD), and the names of its other properties and components after a
second bar."""
import datetime
import sys

import icalendar


def when(component, name):
    if name not in component:
        return ""
    value = component.decoded(name)
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return value.isoformat() + "floating"
        return value.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    return value.isoformat()


with open(sys.argv[1], "rb") as source:
    calendar = icalendar.Calendar.from_ical(source.read())
for component in calendar.walk():
    if component.name not in ("VEVENT", "VTODO"):
        continue
    others = sorted(set(component.keys()) | {sub.name for sub in component.subcomponents})
    print("|".join([str(component.get("UID")), str(component.get("SUMMARY", "")), when(component, "DTSTART"),
                    when(component, "DTEND"), ",".join(others)]))
