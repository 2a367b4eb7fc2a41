/*
 * Builds a FrontEnd whose session log, Connections view and three page views each send every call
 * first to the wrapped window or console, then to the StatusModel. The wrapped front end's
 * prompter, timers and dispatcher are passed through unchanged.
 */
#include "station/status/forwarding_front_end.h"

namespace orvan {

// front_end_ is initialised last, so it refers to the three adapters after they are built. pages_
// fills all three page-view places.
ForwardingFrontEnd::ForwardingFrontEnd(FrontEnd& shown, StatusModel& model)
    : log_(shown.session_log, model),
      connections_(shown.connections, model),
      pages_(shown, model),
      front_end_{log_, connections_, pages_, pages_, pages_, shown.prompter, shown.timers, shown.dispatcher} {}

// The wrapped view is updated first; the model gets the same text right after.
void ForwardingFrontEnd::Log::AppendLine(const std::string& text) {
  shown_.AppendLine(text);
  model_.AppendLine(text);
}

void ForwardingFrontEnd::Connections::AddServer(const std::string& server, const std::string& port) {
  shown_.AddServer(server, port);
  model_.AddServer(server, port);
}

void ForwardingFrontEnd::Connections::RemoveServer(const std::string& server) {
  shown_.RemoveServer(server);
  model_.RemoveServer(server);
}

void ForwardingFrontEnd::Connections::SetServerStatus(const std::string& server, const std::string& status) {
  shown_.SetServerStatus(server, status);
  model_.SetServerStatus(server, status);
}

void ForwardingFrontEnd::Pages::ShowGpsStatus(const GpsStatus& status) {
  shown_.gps.ShowGpsStatus(status);
  model_.ShowGpsStatus(status);
}

void ForwardingFrontEnd::Pages::AddActivityPoint(double value) {
  shown_.activity.AddActivityPoint(value);
  model_.AddActivityPoint(value);
}

void ForwardingFrontEnd::Pages::SetDetectorNumber(std::int16_t number) {
  shown_.detector_number.SetDetectorNumber(number);
  model_.SetDetectorNumber(number);
}

}  // namespace orvan
