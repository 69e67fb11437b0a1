// Objects of two translation units that say when they are made and unmade.
#pragma once

struct Noisy {
    const char* name;
    explicit Noisy(const char* n);
    ~Noisy();
};

// teardown_other.cpp: constructs that unit's function-local static.
void touch_other_unit();
