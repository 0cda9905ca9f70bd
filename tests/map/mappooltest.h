#pragma once

#include <string>

#include "glsupport/pooltarget.h"
#include "mapfixture.h"

// The map fixture drawing through the draw pools into one square target of `side` pixels;
// skipped without a display.
class MapPoolTest : public MapTest
{
protected:
    explicit MapPoolTest(int side) : m_side(side) { }

    void SetUp() override
    {
        MapTest::SetUp();
        std::string reason;
        if (!target.open(Size(m_side, m_side), &reason))
            GTEST_SKIP() << reason;
    }
    void TearDown() override
    {
        target.close();
        MapTest::TearDown();
    }

    Color at(int x, int y) const { return target.colorAt(x, y); }

    PoolTarget target;

private:
    int m_side;
};
