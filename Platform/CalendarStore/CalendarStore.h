// The calendar store: calendars with their events and to-dos, kept as
// folders of iCalendar files (one folder per calendar, one .ics file per
// item, as vdir-style folders are) under Paths::CalendarsFolder().
#pragma once

#include <CalendarStore/CalCalendar.h>
#include <CalendarStore/CalCalendarItem.h>
#include <CalendarStore/CalCalendarStore.h>
