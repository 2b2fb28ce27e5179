// Sets the size scale once for every editor test.
#include <gtest/gtest.h>

#include "ui/kit/theme.h"

namespace {

class EditorEnvironment : public ::testing::Environment {
public:
    void SetUp() override { brevane::initUiScale(); }
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new EditorEnvironment);

} // namespace
