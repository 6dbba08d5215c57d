// GNU language modes (gnu++20, the compilers' default) predefine `linux` and `unix` as 1. A host
// built that way must still be able to include the discovery header and name every host.
#ifndef linux
#define linux 1
#endif
#ifndef unix
#define unix 1
#endif

#include "brinmarch/game_data/install_discovery.h"

#include <gtest/gtest.h>

using namespace brinmarch;

TEST(InstallDiscovery, HostNamesSurviveGnuPredefinedMacros)
{
    for (HostOS host : {HostOS::Windows, HostOS::MacOS, HostOS::Linux})
        EXPECT_EQ(host_os_from_text(host_os_text(host)), host);
    EXPECT_EQ(host_os_for_platform(QStringLiteral("linux")), HostOS::Linux);
}
