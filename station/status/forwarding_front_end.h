#pragma once

#include "station/base/front_end.h"
#include "station/status/status_model.h"

namespace orvan {

// A front end that hands each page call to the window or console it wraps and
// to the status model, so the station core never knows the status page
// exists. Message boxes, timers and the dispatcher are the wrapped ones.
class ForwardingFrontEnd {
 public:
  ForwardingFrontEnd(FrontEnd& shown, StatusModel& model);
  ForwardingFrontEnd(const ForwardingFrontEnd&) = delete;
  ForwardingFrontEnd& operator=(const ForwardingFrontEnd&) = delete;

  FrontEnd& front_end() { return front_end_; }

 private:
  class Log final : public SessionLog {
   public:
    Log(SessionLog& shown, StatusModel& model) : shown_(shown), model_(model) {}
    void AppendLine(const std::string& text) override;

   private:
    SessionLog& shown_;
    StatusModel& model_;
  };
  class Connections final : public ConnectionsView {
   public:
    Connections(ConnectionsView& shown, StatusModel& model) : shown_(shown), model_(model) {}
    void AddServer(const std::string& server, const std::string& port) override;
    void RemoveServer(const std::string& server) override;
    void SetServerStatus(const std::string& server, const std::string& status) override;

   private:
    ConnectionsView& shown_;
    StatusModel& model_;
  };
  class Pages final : public GpsView, public ActivityView, public DetectorNumberView {
   public:
    Pages(FrontEnd& shown, StatusModel& model) : shown_(shown), model_(model) {}
    // The GPS refresh runs while the window's page is shown, as before.
    bool IsVisible() const override { return shown_.gps.IsVisible(); }
    void ShowGpsStatus(const GpsStatus& status) override;
    void AddActivityPoint(double value) override;
    void SetDetectorNumber(std::int16_t number) override;

   private:
    FrontEnd& shown_;
    StatusModel& model_;
  };

  Log log_;
  Connections connections_;
  Pages pages_;
  FrontEnd front_end_;
};

}  // namespace orvan
