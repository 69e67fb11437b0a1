// A queue from interrupt handlers to main: fixed capacity, no heap, no lock.
//
//   irq_queue<uint32_t, 32> samples;          // a global, zero-initialised
//   void on_alarm(void*) { samples.push(read_sensor()); }     // IRQ or FIQ
//   int main() { ...; for (;;) handle(samples.pop()); }       // sleeps while empty
//
// One producer and one consumer on this core: the producer a handler (IRQ
// or FIQ) or main, the consumer main. A handler runs to its end before the
// code it interrupted goes on, so each side writes only its own index, and
// the item is in place before the index that hands it over: a compiler
// barrier is all the ordering one core needs. So push is the way out of an
// FIQ handler, which may call little else (drivers/irq.h); pop's check
// and wait mask FIQ as well as IRQ, so an FIQ's push wakes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "drivers/irq.h"

template <typename T, size_t N>
class irq_queue {
    static_assert(N > 0, "an irq_queue holds at least one item");

public:
    // Add item at the back: true, or false when N items wait already (the
    // item is dropped). Never blocks: from a handler or main.
    bool push(const T& item)
    {
        const uint32_t head = head_;
        const uint32_t next = advance(head);
        if (next == tail_) return false;
        items_[head] = item;
        std::atomic_signal_fence(std::memory_order_release);  // the item before the index
        head_ = next;
        return true;
    }

    // Take the front item into out: true, or false when none waits. From main.
    bool try_pop(T& out)
    {
        const uint32_t tail = tail_;
        if (tail == head_) return false;
        std::atomic_signal_fence(std::memory_order_acquire);
        out = items_[tail];
        std::atomic_signal_fence(std::memory_order_release);  // read before the slot is given back
        tail_ = advance(tail);
        return true;
    }

    // Take the front item, sleeping in WFI while none waits. From main
    // only: in a handler nothing could push while it waits.
    T pop()
    {
        T item{};
        for (;;) {
            if (try_pop(item)) return item;
            // Checked again and waited for with interrupts masked: a push
            // in between leaves its source pending, which wakes the WFI.
            const uint32_t state = irq_save();
            if (empty()) irq_wait(state);
            irq_restore(state);
        }
    }

    bool empty() const { return head_ == tail_; }

    // Items waiting now.
    size_t size() const
    {
        const uint32_t head = head_, tail = tail_;
        return head >= tail ? head - tail : head + SLOTS - tail;
    }

    static constexpr size_t capacity() { return N; }

private:
    static constexpr uint32_t SLOTS = N + 1;  // one stays free: head == tail is empty
    static uint32_t advance(uint32_t i) { return i + 1 == SLOTS ? 0 : i + 1; }

    T items_[SLOTS];
    volatile uint32_t head_ = 0;  // written by the producer alone
    volatile uint32_t tail_ = 0;  // written by the consumer alone
};
