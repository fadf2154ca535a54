// The price alerts as the shell starts and stops them; the alerts themselves come with the prices.
#pragma once

namespace tandrel {

class MoversService final {
public:
    static void start();
    static void stop();
    static bool running();
};

}  // namespace tandrel
