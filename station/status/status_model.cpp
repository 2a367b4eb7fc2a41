/*
 * Keeps the status page's copy of the station state under one mutex. The forwarding front end's
 * calls and OnCaptureRouted update it. Each change is formatted as JSON and published to the event
 * stream only while a page is reading. StatusJson, Subscribe and MetricsText read the state whole
 * under the same lock. OnPollTick measures the poll loop's timing, and every twentieth tick
 * SampleCounters asks the display-client counter and delivery statistics for counts outside the
 * lock.
 */
#include "station/status/status_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "station/base/gps_text.h"
#include "station/base/session_log.h"
#include "station/card/gps_decoder.h"

namespace orvan {
namespace {

using Json = nlohmann::json;

constexpr int kCounterSampleTicks = 20;  // once a second at the 50 ms poll
// These names are indexed by CaptureKind, both here and in counters_.captures, so their order must
// follow the kinds' values.
constexpr const char* kCaptureKindNames[] = {"spontaneous", "forced", "gps_refresh"};

// Texts from the station (log lines, server names) are not promised to be
// UTF-8; a bad byte becomes U+FFFD rather than failing the whole document.
std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Each byte is cast to unsigned char, because std::tolower needs a non-negative value for bytes
// above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The satellite counts go out as text made by std::to_string, like the other fields, which come
// from the formatting functions.
Json GpsJson(const GpsStatus& s) {
  Json channels = Json::array();
  for (const GpsChannel& channel : s.channels) {
    channels.push_back({{"signal_strength", channel.signal_strength}, {"tracking", channel.IsTracking()}});
  }
  return {{"date_time", FormatGpsDateTime(s)},
          {"satellites_visible", std::to_string(s.satellites_visible)},
          {"satellites_tracked", std::to_string(s.satellites_tracked)},
          {"latitude", FormatAngle(s.latitude_mas, s.latitude_hemisphere)},
          {"longitude", FormatAngle(s.longitude_mas, s.longitude_hemisphere)},
          {"height", FormatHeight(s.height_cm)},
          {"channels", std::move(channels)}};
}

// The receiver's time of the capture, nanoseconds included (GPS block bytes
// 4..14), as ISO 8601 UTC.
std::string GpsTimeText(const StrikeRecord& record, const GpsStatus& s) {
  std::uint32_t nanoseconds = 0;
  // The four bytes are read most significant first. For example, bytes 00 00 01 00 give 256
  // nanoseconds.
  for (std::size_t i = 11; i <= 14; ++i) nanoseconds = (nanoseconds << 8) | record.GpsBlockByte(i);
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%09uZ", s.year, s.month, s.day, s.hour, s.minute,
                s.second, static_cast<unsigned>(nanoseconds % 1000000000u));
  return text;
}

// Label values in the Prometheus text format escape backslash, double quote
// and line feed.
std::string LabelValue(const std::string& text) {
  // For example, the text a"b becomes a\"b, and a line feed becomes the two characters backslash
  // and n.
  std::string escaped;
  for (char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string Number(double value) {
  char text[32];
  // Fifteen significant digits print 0.1 as 0.1 rather than as 0.10000000000000001, and print
  // whole numbers without a fraction.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

const char* ConsumerKindName(ConsumerDelivery::Kind kind) {
  // Every kind other than CentralProcessor is named display_client.
  return kind == ConsumerDelivery::Kind::CentralProcessor ? "central_processor" : "display_client";
}

}  // namespace

// Wall-clock milliseconds are used for the times shown and exported. The steady clock is used only
// to measure the gaps between poll ticks, so that a change of the system time does not show as
// lag.
StatusClocks StatusClocks::Real() {
  return {[] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
          },
          [] { return std::chrono::steady_clock::now(); }};
}

// The start time reads clocks_, so clocks_ must stay declared before started_unix_ms_.
StatusModel::StatusModel(Versions versions, StatusClocks clocks)
    : versions_(std::move(versions)), clocks_(std::move(clocks)), started_unix_ms_(clocks_.unix_ms()) {}

void StatusModel::AppendLine(const std::string& text) {
  // The line is formatted before the lock is taken. Dump turns it into a JSON string in which any
  // line feed is escaped, as Publish requires.
  const std::string line = FormatSessionLogLine(text, static_cast<std::time_t>(clocks_.unix_ms() / 1000));
  std::lock_guard lock(mutex_);
  // The newest line goes first, and the oldest is dropped once there are more than
  // kSessionLogLines.
  log_.push_front(line);
  if (log_.size() > kSessionLogLines) log_.pop_back();
  if (events_.HasReaders()) events_.Publish("log", Dump(line));
}

std::vector<StatusModel::Row>::iterator StatusModel::FindRow(const std::string& server) {
  // Servers match without regard to ASCII case, so "Alpha" and "ALPHA" share one row. AddServer
  // keeps the first spelling and port it saw.
  const std::string key = Lower(server);
  return std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return Lower(row.server) == key; });
}

void StatusModel::AddServer(const std::string& server, const std::string& port) {
  std::lock_guard lock(mutex_);
  if (FindRow(server) != rows_.end()) return;
  rows_.push_back({server, port, ""});
  // The whole list is published each time, not just the row that changed.
  if (events_.HasReaders()) events_.Publish("connections", ConnectionsJsonLocked());
}

void StatusModel::RemoveServer(const std::string& server) {
  std::lock_guard lock(mutex_);
  const auto row = FindRow(server);
  if (row == rows_.end()) return;
  rows_.erase(row);
  if (events_.HasReaders()) events_.Publish("connections", ConnectionsJsonLocked());
}

void StatusModel::SetServerStatus(const std::string& server, const std::string& status) {
  std::lock_guard lock(mutex_);
  const auto row = FindRow(server);
  // The main cycle repeats every status once a second; only a change is news.
  if (row == rows_.end() || row->status == status) return;
  row->status = status;
  if (events_.HasReaders()) events_.Publish("connections", ConnectionsJsonLocked());
}

void StatusModel::ShowGpsStatus(const GpsStatus& status) {
  std::lock_guard lock(mutex_);
  SetGpsLocked(status);
}

namespace {

// Whether two statuses show the same texts and bars.
bool SameGpsTexts(const GpsStatus& a, const GpsStatus& b) {
  const auto same_channel = [](const GpsChannel& x, const GpsChannel& y) {
    return x.signal_strength == y.signal_strength && x.IsTracking() == y.IsTracking();
  };
  return a.month == b.month && a.day == b.day && a.year == b.year && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.latitude_mas == b.latitude_mas &&
         a.latitude_hemisphere == b.latitude_hemisphere && a.longitude_mas == b.longitude_mas &&
         a.longitude_hemisphere == b.longitude_hemisphere && a.height_cm == b.height_cm &&
         a.satellites_visible == b.satellites_visible && a.satellites_tracked == b.satellites_tracked &&
         std::equal(a.channels.begin(), a.channels.end(), b.channels.begin(), same_channel);
}

}  // namespace

void StatusModel::SetGpsLocked(const GpsStatus& status) {
  // The window's page and the capture observer may both hand the same status.
  if (gps_ && SameGpsTexts(*gps_, status)) return;
  gps_ = status;
  if (events_.HasReaders()) events_.Publish("gps", Dump(GpsJson(status)));
}

void StatusModel::AddActivityPoint(double value) {
  // The time is taken before the lock. Each point is stored and sent as [unix_ms, value], and the
  // oldest is dropped beyond kActivityPoints.
  const std::int64_t now = clocks_.unix_ms();
  std::lock_guard lock(mutex_);
  activity_.emplace_back(now, value);
  if (activity_.size() > kActivityPoints) activity_.pop_front();
  if (events_.HasReaders()) events_.Publish("activity", Dump(Json::array({now, value})));
}

void StatusModel::SetDetectorNumber(std::int16_t number) {
  std::lock_guard lock(mutex_);
  detector_number_ = number;
  // The data is a bare number, which is itself valid JSON text.
  if (events_.HasReaders()) events_.Publish("detector", std::to_string(number));
}

void StatusModel::OnCaptureRouted(const StrikeRecord& record, CaptureRouting routing) {
  // Decoding happens before the lock is taken, so the other model calls are not held up by it.
  const GpsStatus gps = DecodeGps(record);
  const std::int64_t now = clocks_.unix_ms();
  std::lock_guard lock(mutex_);
  ++captures_handled_;
  // If both groups are sent the capture is spontaneous, if only one is sent it is forced, and if
  // neither is sent it is a GPS refresh.
  const CaptureKind kind = routing.to_display_clients && routing.to_central_processors ? kSpontaneous
                           : routing.to_display_clients || routing.to_central_processors ? kForced
                                                                                           : kGpsRefresh;
  ++counters_.captures[kind];
  // Only a record with valid GPS replaces the shown status; a GPS refresh can still update it
  // here.
  if (gps.valid) SetGpsLocked(gps);
  // The waveform shown is that of the record the station just sent; a GPS
  // refresh goes nowhere.
  if (kind != kGpsRefresh) capture_ = Capture{captures_handled_, kind, now, record, gps};
  // The counts and the stored capture are kept up to date even with no reader, so a page that
  // opens later sees them in its first state.
  if (!events_.HasReaders()) return;
  if (kind != kGpsRefresh) events_.Publish("capture", CaptureJsonLocked());
  events_.Publish("counters", CountersJsonLocked());
}

void StatusModel::OnPollTick() {
  const auto now = clocks_.steady();
  bool sample = false;
  {
    std::lock_guard lock(mutex_);
    if (last_tick_) {
      // For example, a gap of 0.08 s with a 50 ms interval gives a lag of 0.03 s. A tick that
      // comes early counts as a lag of 0.
      const double gap = std::chrono::duration<double>(now - *last_tick_).count();
      const double lag = std::max(0.0, gap - std::chrono::duration<double>(kPollInterval).count());
      worst_gap_ = std::max(worst_gap_, gap);
      lag_sum_ += lag;
      ++lag_count_;
      // lower_bound picks the first bound that is at least the lag, so each bucket holds lags up
      // to and including its bound. A lag above every bound is counted only in lag_count_, which
      // feeds the +Inf line.
      const auto bucket = std::lower_bound(kLagBounds.begin(), kLagBounds.end(), lag);
      if (bucket != kLagBounds.end()) ++lag_buckets_[static_cast<std::size_t>(bucket - kLagBounds.begin())];
    }
    // The first tick only sets the reference time, so it adds nothing to the lag figures.
    last_tick_ = now;
    // The decision to sample is made under the lock, but the sampling itself runs after the lock
    // is released.
    if (--ticks_to_sample_ <= 0) {
      ticks_to_sample_ = kCounterSampleTicks;
      sample = true;
    }
  }
  if (sample) SampleCounters();
}

// Asks the providers outside the model's lock: they take locks of their own.
void StatusModel::SampleCounters() {
  // With no counter set the count is 0, and with no statistics the consumer list is empty.
  const std::size_t display_clients = display_client_counter_ ? display_client_counter_() : 0;
  std::vector<ConsumerDelivery> consumers;
  if (delivery_) consumers = delivery_->DeliverySnapshot();
  std::lock_guard lock(mutex_);
  // The counts are published only when the client count, the number of consumers, or any
  // consumer's kind, name, sent or dropped count differs.
  const bool changed =
      display_clients != counters_.display_clients || consumers.size() != counters_.consumers.size() ||
      !std::equal(consumers.begin(), consumers.end(), counters_.consumers.begin(),
                  [](const ConsumerDelivery& a, const ConsumerDelivery& b) {
                    return a.kind == b.kind && a.name == b.name && a.sent == b.sent && a.dropped == b.dropped;
                  });
  if (!changed) return;
  counters_.display_clients = display_clients;
  counters_.consumers = std::move(consumers);
  if (events_.HasReaders()) events_.Publish("counters", CountersJsonLocked());
}

void StatusModel::SetDisplayClientCounter(std::function<std::size_t()> counter) {
  display_client_counter_ = std::move(counter);
}

void StatusModel::SetDeliveryStatistics(const DeliveryStatistics* statistics) { delivery_ = statistics; }

std::string StatusModel::ConnectionsJsonLocked() const {
  Json rows = Json::array();
  // Rows keep the order in which they were added, because AddServer appends and RemoveServer
  // erases in place.
  for (const Row& row : rows_) rows.push_back({{"server", row.server}, {"port", row.port}, {"status", row.status}});
  return Dump(rows);
}

std::string StatusModel::CountersJsonLocked() const {
  Json captures = Json::object();
  // Gives one key per kind, for example {"spontaneous":3,"forced":1,"gps_refresh":0}.
  for (int kind = 0; kind < kCaptureKinds; ++kind) captures[kCaptureKindNames[kind]] = counters_.captures[kind];
  Json consumers = Json::array();
  for (const ConsumerDelivery& consumer : counters_.consumers) {
    consumers.push_back({{"kind", ConsumerKindName(consumer.kind)},
                         {"name", consumer.name},
                         {"sent", consumer.sent},
                         {"dropped", consumer.dropped}});
  }
  return Dump({{"captures", std::move(captures)},
               {"display_clients", counters_.display_clients},
               {"consumers", std::move(consumers)}});
}

std::string StatusModel::CaptureJsonLocked() const {
  // "null" is the JSON text for "no capture yet", so it can be spliced into the state and
  // published as event data as it is.
  if (!capture_) return "null";
  const StrikeRecord& record = capture_->record;
  Json channel1 = Json::array(), channel2 = Json::array(), markers = Json::array();
  for (std::size_t i = 0; i < kCapturePoints; ++i) {
    // The low byte of each port word is the sample, and bit 8 of the first port's word is the
    // marker. For example, 0x01A3 gives 163 and a marker of 1.
    const std::uint16_t first = record.FirstPortWord(i);
    channel1.push_back(first & 0xFF);
    channel2.push_back(record.SecondPortWord(i) & 0xFF);
    markers.push_back((first >> 8) & 1);
  }
  return Dump({{"number", capture_->number},
               {"kind", kCaptureKindNames[capture_->kind]},
               {"unix_ms", capture_->unix_ms},
               {"gps_time", capture_->gps.valid ? Json(GpsTimeText(record, capture_->gps)) : Json(nullptr)},
               {"channel1", std::move(channel1)},
               {"channel2", std::move(channel2)},
               {"markers", std::move(markers)}});
}

std::string StatusModel::StateJsonLocked() const {
  Json activity = Json::array();
  for (const auto& [when, value] : activity_) activity.push_back({when, value});
  std::string json = Dump({{"product_line", versions_.product_line},
                           {"version", versions_.version},
                           {"started_unix_ms", started_unix_ms_},
                           {"now_unix_ms", clocks_.unix_ms()},
                           {"detector_number", detector_number_ ? Json(*detector_number_) : Json(nullptr)},
                           {"session_log", log_},
                           {"gps", gps_ ? GpsJson(*gps_) : Json(nullptr)},
                           {"activity", std::move(activity)}});
  // The parts already formatted for events are spliced in as they are.
  json.pop_back();
  json += ",\"connections\":" + ConnectionsJsonLocked() + ",\"counters\":" + CountersJsonLocked() +
          ",\"capture\":" + CaptureJsonLocked() + "}";
  return json;
}

std::string StatusModel::StatusJson() const {
  std::lock_guard lock(mutex_);
  return StateJsonLocked();
}

std::unique_ptr<EventStream::Reader> StatusModel::Subscribe(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  // Under the model's lock, so that no change falls between the state and
  // the first event after it.
  std::string first = "retry: 2000\nevent: state\ndata: " + StateJsonLocked() + "\n\n";
  return events_.Subscribe(std::move(first), std::move(wake));
}

std::string StatusModel::MetricsText() const {
  std::lock_guard lock(mutex_);
  std::string out;
  // family writes the HELP and TYPE lines that come before each metric's samples in the Prometheus
  // text format.
  const auto family = [&out](const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  };
  family("orvan_build_info", "gauge", "The station's product line and version.");
  out += "orvan_build_info{product_line=\"" + LabelValue(versions_.product_line) + "\",version=\"" +
         LabelValue(versions_.version) + "\"} 1\n";
  family("orvan_start_time_seconds", "gauge", "When the station started, seconds since 1970.");
  out += "orvan_start_time_seconds " + Number(static_cast<double>(started_unix_ms_) / 1000.0) + "\n";
  family("orvan_captures_total", "counter", "Captures handled, by kind.");
  for (int kind = 0; kind < kCaptureKinds; ++kind) {
    out += std::string("orvan_captures_total{kind=\"") + kCaptureKindNames[kind] + "\"} " +
           std::to_string(counters_.captures[kind]) + "\n";
  }
  family("orvan_records_sent_total", "counter", "Records sent, per consumer.");
  for (const ConsumerDelivery& c : counters_.consumers) {
    out += std::string("orvan_records_sent_total{consumer=\"") + ConsumerKindName(c.kind) + "\",name=\"" +
           LabelValue(c.name) + "\"} " + std::to_string(c.sent) + "\n";
  }
  family("orvan_records_dropped_total", "counter", "Records dropped, per consumer.");
  for (const ConsumerDelivery& c : counters_.consumers) {
    out += std::string("orvan_records_dropped_total{consumer=\"") + ConsumerKindName(c.kind) + "\",name=\"" +
           LabelValue(c.name) + "\"} " + std::to_string(c.dropped) + "\n";
  }
  family("orvan_server_connected", "gauge", "1 while the central processor's connection is up, per Connections row.");
  // The value is 1 only when the row's status text is exactly "Connected".
  for (const Row& row : rows_) {
    out += "orvan_server_connected{server=\"" + LabelValue(row.server) + "\",port=\"" + LabelValue(row.port) +
           "\"} " + (row.status == "Connected" ? "1" : "0") + "\n";
  }
  family("orvan_display_clients", "gauge", "Display clients connected.");
  out += "orvan_display_clients " + std::to_string(counters_.display_clients) + "\n";
  family("orvan_activity", "gauge", "The latest point of the activity chart (routed captures in the last minute).");
  // The activity and GPS samples are left out until there is a value, while their HELP and TYPE
  // lines are still written.
  if (!activity_.empty()) out += "orvan_activity " + Number(activity_.back().second) + "\n";
  family("orvan_gps_satellites_tracked", "gauge", "Satellites the GPS receiver tracks.");
  if (gps_) out += "orvan_gps_satellites_tracked " + std::to_string(gps_->satellites_tracked) + "\n";
  family("orvan_gps_satellites_visible", "gauge", "Satellites the GPS receiver sees.");
  if (gps_) out += "orvan_gps_satellites_visible " + std::to_string(gps_->satellites_visible) + "\n";
  family("orvan_poll_lag_seconds", "histogram", "How late each 50 ms poll tick came.");
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < kLagBounds.size(); ++i) {
    cumulative += lag_buckets_[i];
    out += "orvan_poll_lag_seconds_bucket{le=\"" + Number(kLagBounds[i]) + "\"} " + std::to_string(cumulative) + "\n";
  }
  out += "orvan_poll_lag_seconds_bucket{le=\"+Inf\"} " + std::to_string(lag_count_) + "\n";
  out += "orvan_poll_lag_seconds_sum " + Number(lag_sum_) + "\n";
  out += "orvan_poll_lag_seconds_count " + std::to_string(lag_count_) + "\n";
  family("orvan_poll_gap_max_seconds", "gauge", "The longest time between two poll ticks since start.");
  out += "orvan_poll_gap_max_seconds " + Number(worst_gap_) + "\n";
  return out;
}

}  // namespace orvan
