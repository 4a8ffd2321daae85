// The udev tests run under umockdev-wrapper: its preloaded library leads
// /sys and udev's netlink socket into each test's umockdev test bed. Run
// without it they would read the real machine, so they refuse to.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>

#include "tests/udev/usb_testbed.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!quillon::UsbTestbed().redirected()) {
        std::fprintf(stderr,
                     "These tests fake the machine's devices and must run under umockdev-wrapper:\n"
                     "  umockdev-wrapper %s\n",
                     argv[0]);
        return 2;
    }
    // Widgets: the bench window is shown the adapters here too.
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
