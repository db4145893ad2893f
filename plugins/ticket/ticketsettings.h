#ifndef TICKETSETTINGS_H
#define TICKETSETTINGS_H

// The desk's settings store and its keys. The settings page is its only writer.
namespace TicketSettings {
constexpr const char *organisation = "ru.marvot42";
constexpr const char *application = "prices";

constexpr const char *ticketCaption = "ticketCaption";
constexpr const char *maxInRunCount = "maxInRunCount";
constexpr const char *defaultRunDuration = "defaultRunDuration";
constexpr const char *pauseDuration = "pauseDuration";
constexpr const char *fixedRunStartTimeInQueue = "fixedRunStartTimeInQueue";
constexpr const char *scannerPortName = "scannerPortName";
constexpr const char *discounts = "discounts";
constexpr const char *payMethods = "paymethods";

constexpr int defaultMaxInRunCount = 10;
constexpr int defaultRunDurationMinutes = 10;
constexpr int defaultPauseMinutes = 3;
// Seating fills runs of this many racers; a run must take at least one.
constexpr int minInRunCount = 1;
constexpr int maxInRunCountLimit = 99;
} // namespace TicketSettings

#endif // TICKETSETTINGS_H
