#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "remote/eventsink.h"

// An event sink that keeps what is published, for tests. Header only.
class RecordingSink : public CEventSink {
public:
    struct Message {
        std::string topic;
        nlohmann::json body;
    };

    void Publish(const std::string& topic, nlohmann::json body) override {
        {
            std::lock_guard lock(m_mutex);
            m_messages.push_back({topic, std::move(body)});
        }
        m_published.notify_all();
    }

    // The messages so far, of the topics given (all when none is).
    std::vector<Message> Messages(const std::vector<std::string>& topics = {}) const {
        std::lock_guard lock(m_mutex);
        std::vector<Message> kept;
        for (const Message& m : m_messages) {
            if (topics.empty() || std::find(topics.begin(), topics.end(), m.topic) != topics.end()) kept.push_back(m);
        }
        return kept;
    }

    // Waits until a message of topic satisfies pass; whether one did.
    bool WaitFor(const std::string& topic, const std::function<bool(const nlohmann::json&)>& pass,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_published.wait_for(lock, timeout, [&] {
            for (const Message& m : m_messages) {
                if (m.topic == topic && pass(m.body)) return true;
            }
            return false;
        });
    }

    void Clear() {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_published;
    std::vector<Message> m_messages;
};
