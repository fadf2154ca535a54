// The session drawer's host: a drawer built without one of its hooks.
#include "app/scan_screen/drawer/session_drawer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tandrel {
namespace {

// Every hook of the drawer's host is the page's; a drawer built without one refuses at construction
// rather than dropping the user's drags.
TEST(SessionDrawerHost, AMissingHookRefusesTheDrawerAtConstruction)
{
    DrawerState state;
    SessionSort sort = SessionSort::newest;
    const SessionDrawer::Host full {.state = [&state]() -> DrawerState & { return state; },
        .sort = [&sort]() -> SessionSort & { return sort; },
        .dataDir = [] { return QString(); },
        .mounted = [] { return true; },
        .rebuild = [] {}};
    EXPECT_NO_THROW(SessionDrawer {full});
    using Drop = std::function<void(SessionDrawer::Host &)>;
    const std::pair<const char *, Drop> drops[] = {{"state", [](auto &h) { h.state = {}; }},
        {"sort", [](auto &h) { h.sort = {}; }}, {"dataDir", [](auto &h) { h.dataDir = {}; }},
        {"mounted", [](auto &h) { h.mounted = {}; }}, {"rebuild", [](auto &h) { h.rebuild = {}; }}};
    for (const auto &[name, drop] : drops) {
        SCOPED_TRACE(name);
        SessionDrawer::Host host = full;
        drop(host);
        try {
            SessionDrawer drawer {std::move(host)};
            ADD_FAILURE() << "built without " << name;
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tandrel
