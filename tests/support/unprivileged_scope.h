// Drops root's right to write anywhere for the life of the object, so a read-only folder stays
// read-only when the tests run as root (as the nobody user; the folders a test reaches must be
// open to all).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

struct UnprivilegedScope {
    UnprivilegedScope() : wasRoot(::geteuid() == 0) {
        if (wasRoot) EXPECT_EQ(::seteuid(65534), 0);
    }

    ~UnprivilegedScope() {
        if (wasRoot) EXPECT_EQ(::seteuid(0), 0);
    }

    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

    const bool wasRoot;
};
