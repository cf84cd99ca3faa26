/*
 * Decorators for a HID backend and the devices it opens: calls are forwarded unchanged unless a
 * subclass overrides them. Open is where the two meet, since it passes the newly opened device
 * through the subclass's Wrap, and the caller gets what Wrap returns. A device wrapper owns its
 * inner device, while the backend only refers to its inner backend, which must outlive it.
 */
#pragma once

#include <memory>
#include <string>

#include "device/hiddevice.h"

// A device passing everything through to another; a test double overrides
// what it watches or changes.
class PassThroughDevice : public CHidDevice {
public:
    explicit PassThroughDevice(std::unique_ptr<CHidDevice> inner) : m_inner(std::move(inner)) {}

    bool GetAttributes(HidAttributes& attributes) override { return m_inner->GetAttributes(attributes); }
    bool GetCaps(HidCaps& caps) override { return m_inner->GetCaps(caps); }
    bool Write(const std::uint8_t* report, std::size_t length) override { return m_inner->Write(report, length); }
    HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) override {
        return m_inner->Read(report, length, timeoutMs);
    }

protected:
    std::unique_ptr<CHidDevice> m_inner;
};

// A backend passing everything through to another, each device it opens
// handed to Wrap.
class PassThroughBackend : public CHidBackend {
public:
    explicit PassThroughBackend(CHidBackend& inner) : m_inner(inner) {}

    bool BeginEnumeration() override { return m_inner.BeginEnumeration(); }
    Interface GetInterface(int index, std::string& path) override { return m_inner.GetInterface(index, path); }
    HidOpened Open(const std::string& path) override {
        HidOpened opened = m_inner.Open(path);
        // A failed open skips Wrap, so overrides can count on a non-null device; the rest of the
        // result goes back as the inner backend gave it.
        if (opened.device) opened.device = Wrap(std::move(opened.device));
        return opened;
    }
    bool IsEmulated() const override { return m_inner.IsEmulated(); }
    std::string Error() const override { return m_inner.Error(); }

protected:
    virtual std::unique_ptr<CHidDevice> Wrap(std::unique_ptr<CHidDevice> device) = 0;

private:
    CHidBackend& m_inner;
};
