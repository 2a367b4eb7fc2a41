// Unloading the library while its receive thread runs must not crash the
// program: the library is loaded with dlopen, connected to a stand-in
// station, and unloaded without a close.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "test_station.h"

namespace orvan::zephrin {
namespace {

TEST(Unload, StopsTheReceiveThread) {
  testing::TestStation station;
  void* library = ::dlopen(ZEPHRIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  // The exports' type-decorated names.
  auto set_address = reinterpret_cast<void (*)(char*, int)>(::dlsym(library, "_Z31Zephrin_SetOrvanDetectorAddressPci"));
  auto open = reinterpret_cast<int (*)()>(::dlsym(library, "_Z19Zephrin_OpenPciCardv"));
  ASSERT_NE(set_address, nullptr);
  ASSERT_NE(open, nullptr);

  char host[] = "127.0.0.1";
  set_address(host, station.Port());
  ASSERT_EQ(open(), 1);
  testing::Socket probe = station.AcceptWithin(5000);
  ASSERT_TRUE(probe.valid());
  testing::Socket connection = station.AcceptWithin(5000);
  ASSERT_TRUE(connection.valid());
  // Half a record, so the thread may be waiting for the rest when the library goes.
  ASSERT_TRUE(connection.SendAll(testing::NumberedRecord(1).bytes.data(), 1000));

  EXPECT_EQ(::dlclose(library), 0);
  EXPECT_TRUE(connection.PeerClosesWithin(5000)) << "the connection outlived the library";
}

}  // namespace
}  // namespace orvan::zephrin
