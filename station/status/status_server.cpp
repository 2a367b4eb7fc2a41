/*
 * Serves the status page over HTTP with libmicrohttpd. Start reads the optional chart files and
 * starts the daemon on its own thread, which calls OnRequest and so Handle for every request.
 * Handle refuses anything but a GET or HEAD without a body, logs each refusal, and answers from
 * the model's JSON and metrics text, the chart files or the compiled-in page files. /events gets a
 * callback response over the model's event stream; it suspends the connection while nothing is
 * waiting and resumes it when the model wakes it. A second thread publishes keep-alive events
 * while streams are open, and Stop ends that thread before closing the streams and the daemon.
 */
#include "station/status/status_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "station/status/page_files.h"

namespace orvan {
namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kJson[] = "application/json";
constexpr char kMetrics[] = "text/plain; version=0.0.4; charset=utf-8";
constexpr char kEventStream[] = "text/event-stream";
// Most bytes ReadEvents is asked for in one call, passed as the block size of the event response.
constexpr std::size_t kEventBlock = 8 * 1024;
constexpr int kEventSendBuffer = 64 * 1024;
// The page's scripts come only from the server itself; nothing is framed.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Marks a request the handler has seen once.
int request_seen;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty string, which Handle treats as not served.
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Attacker-chosen text on its way into the Session Log: printable ASCII
// only, and short.
std::string Printable(const char* text) {
  std::string shown;
  for (const char* c = text; c != nullptr && *c != '\0' && shown.size() < 32; ++c) {
    shown += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
  }
  return shown;
}

void AddCommonHeaders(MHD_Response* response, const char* content_type) {
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, "Content-Security-Policy", kContentSecurityPolicy);
}

int Send(MHD_Connection* connection, unsigned status, const char* content_type, const std::string& body,
         const char* allow = nullptr) {
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  AddCommonHeaders(response, content_type);
  if (allow != nullptr) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
  const MHD_Result result = MHD_queue_response(connection, status, response);
  // The queued connection holds its own reference, so this one is released at once.
  MHD_destroy_response(response);
  return result;
}

int SendStatic(MHD_Connection* connection, std::string_view body, const char* content_type) {
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return MHD_NO;
  AddCommonHeaders(response, content_type);
  const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return result;
}

// One open page's event stream: its connection and its place in the stream.
struct EventStreamContext {
  MHD_Connection* connection = nullptr;
  std::unique_ptr<EventStream::Reader> reader;
};

ssize_t ReadEvents(void* cls, std::uint64_t, char* buffer, std::size_t size) {
  auto* context = static_cast<EventStreamContext*>(cls);
  std::size_t bytes = 0;
  MHD_Connection* connection = context->connection;
  // Read gets a callback that suspends the connection when the stream has nothing; the wake
  // function given to Subscribe in SendEvents resumes it.
  switch (context->reader->Read(buffer, size, bytes, [connection] { MHD_suspend_connection(connection); })) {
    case EventStream::Reader::Result::Data:
      return static_cast<ssize_t>(bytes);
    case EventStream::Reader::Result::Waiting:
      // Nothing is written this round and the connection stays open.
      return 0;
    case EventStream::Reader::Result::Dropped:
      // A dropped reader ends the response with an error, which closes the connection instead of
      // finishing the stream normally.
      return MHD_CONTENT_READER_END_WITH_ERROR;
    case EventStream::Reader::Result::Closed:
      break;
  }
  return MHD_CONTENT_READER_END_OF_STREAM;
}

// The library calls this when it frees the response, so the context and its reader live exactly as
// long as the stream.
void FreeEvents(void* cls) { delete static_cast<EventStreamContext*>(cls); }

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char*, std::size_t*, void** context) {
  // Anything but MHD_YES from Handle becomes MHD_NO, which closes the connection.
  return static_cast<StatusServer*>(cls)->Handle(connection, url, method, context) == MHD_YES ? MHD_YES : MHD_NO;
}

// libmicrohttpd answers the requests it cannot parse itself (a malformed
// request line or header, headers too large for the connection's memory)
// and says so here, among other news; only those answers are refusals.
void OnLibraryMessage(void* cls, const char* format, va_list arguments) {
  char text[512];
  // The formatted message is cut at 511 bytes.
  std::vsnprintf(text, sizeof text, format, arguments);
  const char* code = std::strstr(text, "HTTP response code is 4");
  if (code == nullptr) return;
  // Takes the three status digits after the phrase; "HTTP response code is 431" gives "431".
  const std::string status(code + std::strlen("HTTP response code is "), 3);
  static_cast<StatusServer*>(cls)->refusals().Refused("malformed request, answered " + Printable(status.c_str()));
}

}  // namespace

StatusServer::StatusServer(StatusModel& model, SessionLog& log, const TickClock& clock, StatusServerLimits limits)
    : model_(model), refusals_(log, clock), limits_(limits) {}

StatusServer::~StatusServer() { Stop(); }

bool StatusServer::Start(const net::Endpoint& endpoint, std::string& error) {
  // Read on each Start from the ORVAN_DYGRAPHS_DIR directory; a missing file just leaves that path
  // unserved.
  dygraph_js_ = ReadFile(std::string(ORVAN_DYGRAPHS_DIR) + "/dygraph.min.js");
  dygraph_css_ = ReadFile(std::string(ORVAN_DYGRAPHS_DIR) + "/dygraph.min.css");

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = endpoint.address;
  // Cleared so that a failure which sets no errno gets the generic message instead of a stale
  // error.
  errno = 0;
  // Suspend and resume are needed by the event streams, the error-log flag routes library messages
  // to OnLibraryMessage, and the limits bound what each client may hold.
  daemon_ = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
      &OnRequest, this, MHD_OPTION_EXTERNAL_LOGGER, &OnLibraryMessage, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_CONNECTION_LIMIT, limits_.connections, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idle_timeout_s,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connection_memory, MHD_OPTION_LISTEN_BACKLOG_SIZE, 16u,
      MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    error = errno != 0 ? std::strerror(errno) : "the web server library could not start";
    return false;
  }
  // Reset because an earlier Stop left the event set, which would end the new keep-alive thread at
  // once.
  stop_keep_alive_.Reset();
  keep_alive_thread_ = std::thread([this] { KeepAlive(); });
  return true;
}

void StatusServer::Stop() {
  if (daemon_ == nullptr) return;
  // The keep-alive thread ends first so it cannot publish into a closed stream.
  stop_keep_alive_.Set();
  if (keep_alive_thread_.joinable()) keep_alive_thread_.join();
  // Ends every stream first: the library stops cleanly only with no
  // connection left waiting.
  model_.events().Close();
  MHD_stop_daemon(daemon_);
  // A null daemon marks the server stopped, so a second Stop and port() return early.
  daemon_ = nullptr;
}

std::uint16_t StatusServer::port() const {
  if (daemon_ == nullptr) return 0;
  // The port as the daemon reports it; 0 when stopped or when the library gives no answer.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  return info == nullptr ? 0 : info->port;
}

void StatusServer::KeepAlive() {
  // Wakes every keep_alive interval, 10 s by default, until Stop sets the event; with no open
  // stream nothing is published.
  while (!stop_keep_alive_.WaitFor(limits_.keep_alive)) {
    if (model_.events().HasReaders()) model_.events().PublishKeepAlive();
  }
}

int StatusServer::Handle(MHD_Connection* connection, const char* url, const char* method, void** context) {
  // The library calls the handler again for the same request when body data arrives. The response
  // was already queued on the first call, so the connection is closed instead.
  if (*context != nullptr) return MHD_NO;  // a body after the response: not ours to read
  *context = &request_seen;

  const std::string_view verb = method;
  if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
    refusals_.Refused("method " + Printable(method));
    return Send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, kHtml, "Method not allowed\n", "GET, HEAD");
  }
  // With no iterator the library only counts the header fields; under the default limit of 32, a
  // request with 33 gets 431.
  const int fields = MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
  if (fields < 0 || static_cast<unsigned>(fields) > limits_.header_fields) {
    refusals_.Refused(std::to_string(fields) + " header fields");
    return Send(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, kHtml, "Too many header fields\n");
  }
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  // Only an absent Content-Length or exactly "0" passes. Any Transfer-Encoding means a body and
  // gets 413.
  if ((length != nullptr && std::string_view(length) != "0") ||
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr) {
    refusals_.Refused("a request body");
    return Send(connection, MHD_HTTP_CONTENT_TOO_LARGE, kHtml, "No request body is taken\n");
  }

  const std::string_view path = url;
  // Paths must match exactly, and the JSON and metrics are built anew for every request.
  if (path == "/api/status") return Send(connection, MHD_HTTP_OK, kJson, model_.StatusJson());
  if (path == "/metrics") return Send(connection, MHD_HTTP_OK, kMetrics, model_.MetricsText());
  if (path == "/events") return SendEvents(connection);
  // An empty chart file falls through to the page files and then to 404.
  if (path == "/dygraph.min.js" && !dygraph_js_.empty()) {
    return SendStatic(connection, dygraph_js_, "text/javascript; charset=utf-8");
  }
  if (path == "/dygraph.min.css" && !dygraph_css_.empty()) {
    return SendStatic(connection, dygraph_css_, "text/css; charset=utf-8");
  }
  // The page's own files are compiled in: no path ever reaches the file system.
  for (const PageFile& file : PageFiles()) {
    if (path == file.path) return SendStatic(connection, file.body, file.content_type.data());
  }
  return Send(connection, MHD_HTTP_NOT_FOUND, kHtml, "Not found\n");
}

int StatusServer::SendEvents(MHD_Connection* connection) {
  // A small send buffer: a page that stops reading stops costing memory
  // soon, and then times out.
  if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
    const int size = kEventSendBuffer;
    ::setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  auto* context = new EventStreamContext{connection, nullptr};
  // The reader starts with the whole state; its wake callback resumes the connection that
  // ReadEvents suspended.
  context->reader = model_.Subscribe([connection] { MHD_resume_connection(connection); });
  MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kEventBlock, &ReadEvents, context,
                                                              &FreeEvents);
  if (response == nullptr) {
    // FreeEvents runs only for a created response, so the context is freed here.
    delete context;
    return MHD_NO;
  }
  AddCommonHeaders(response, kEventStream);
  const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return result;
}

}  // namespace orvan
