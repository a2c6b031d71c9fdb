// Only carries the precompiled gtest/gmock headers that the tests reuse.
