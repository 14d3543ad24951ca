// The module's sleeps are settle times for the device and the pacing of its workers. A fuzz
// target links with --wrap for os::SleepMs (its mangled name below), so that the module's calls
// only yield: an execution then costs microseconds, not the milliseconds of the sleeps it makes.

#include <cstdint>
#include <thread>

extern "C" void __wrap__ZN2os7SleepMsEj(uint32_t /*ms*/)
{
    std::this_thread::yield();
}
