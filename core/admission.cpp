/*
 * Hands out connection slots and, when they run out, evicts the connection that has been closable
 * longest. Counts, stages and the closable list are shared between threads under one mutex, while
 * stopping a victim is posted to its own executor. A ticket's destructor returns its slot, so an
 * evicted connection counts until its ticket is gone. The private helpers that pick, list and
 * unlist expect the mutex to be held already; it is not recursive.
 */
#include "core/admission.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

namespace tavrolin::core {

namespace {

bool kept(ConnectionStage stage) { return stage == ConnectionStage::Serving || stage == ConnectionStage::Testing; }

}  // namespace

std::shared_ptr<AdmissionTicket> Admission::admit(const boost::asio::ip::address& client,
                                                  const boost::asio::any_io_executor& executor) {
    std::weak_ptr<AdmissionTicket> victim;
    boost::asio::any_io_executor victim_executor;
    auto ticket = std::make_shared<AdmissionTicket>();
    {
        std::lock_guard lock(mutex_);
        AdmissionTicket* picked = nullptr;
        const auto share = shares_.find(client);
        // Checked before the capacity: with 64 slots per address, a client's 65th connection must
        // replace one of its own, or is refused even if the machine has room.
        if (share != shares_.end() && share->second.slots >= limits_.per_address) {
            // A full share makes room only among its own connections.
            picked = pick_victim(&client);
            if (!picked) return nullptr;
        } else if (active_ >= limits_.capacity) {
            picked = pick_victim(nullptr);
            if (!picked) return nullptr;
        }
        if (picked) {
            // The victim's slot passes to the newcomer when the victim ends: briefly one over.
            picked->doomed_ = true;
            unlist(*picked);
            victim = picked->weak_from_this();  // expired when it is ending anyway
            victim_executor = picked->executor_;
        }
        ++active_;
        ++shares_[client].slots;
        // The owner is set only on admission. A refused ticket has none, so its destructor gives
        // back no slot.
        ticket->owner_ = shared_from_this();
        ticket->executor_ = executor;
        ticket->client_ = client;
        list(*ticket);
    }
    if (victim_executor) {
        // Posted after the mutex is released, because the handler locks it again. The weak pointer
        // keeps a queued eviction from prolonging the ticket's life and with it the slot.
        boost::asio::post(victim_executor, [weak = std::move(victim)] {
            const auto victim = weak.lock();
            if (!victim || !victim->owner_->still_doomed(*victim)) return;
            // Set even when nothing is attached yet, so that a later attach returns false and the
            // connection never starts.
            victim->evicted_ = true;
            if (victim->stop_) victim->stop_();
        });
    }
    return ticket;
}

bool Admission::runs_test_from(const boost::asio::ip::address& client) {
    std::lock_guard lock(mutex_);
    const auto share = shares_.find(client);
    return share != shares_.end() && share->second.testing > 0;
}

bool Admission::runs_any_test() {
    std::lock_guard lock(mutex_);
    return std::any_of(shares_.begin(), shares_.end(), [](const auto& share) { return share.second.testing > 0; });
}

bool Admission::closable(const AdmissionTicket& ticket) const {
    // An arriving connection gets no protection from its address's running test; a waiting one
    // does, as it may belong to that test.
    if (ticket.stage_ == ConnectionStage::Arriving) return true;
    const auto share = shares_.find(ticket.client_);
    return share == shares_.end() || share->second.testing == 0;
}

AdmissionTicket* Admission::pick_victim(const boost::asio::ip::address* only_from) {
    // Tickets are appended as they become closable, so the first match has waited longest. A null
    // address matches every client.
    for (auto* candidate : closable_) {
        if (only_from && candidate->client_ != *only_from) continue;
        if (closable(*candidate)) return candidate;
    }
    return nullptr;
}

void Admission::list(AdmissionTicket& ticket) {
    // Removing it first moves a listed ticket to the back, so reporting Waiting again restarts its
    // wait.
    unlist(ticket);
    ticket.closable_since_ = std::chrono::steady_clock::now();
    ticket.position_ = closable_.insert(closable_.end(), &ticket);
    ticket.listed_ = true;
}

void Admission::unlist(AdmissionTicket& ticket) {
    if (!ticket.listed_) return;
    closable_.erase(ticket.position_);
    ticket.listed_ = false;
}

void Admission::change_stage(AdmissionTicket& ticket, ConnectionStage stage) {
    std::lock_guard lock(mutex_);
    auto& share = shares_[ticket.client_];
    // The old stage is taken off before the new one is added, so Testing to Testing leaves the
    // count unchanged. Doomed tickets are counted too, which release relies on.
    if (ticket.stage_ == ConnectionStage::Testing) --share.testing;
    if (stage == ConnectionStage::Testing) ++share.testing;
    ticket.stage_ = stage;
    // A doomed connection stays doomed whatever it starts: the newcomer already holds its slot,
    // and sparing it would leave the limit exceeded for as long as both last.
    if (ticket.doomed_) return;
    if (kept(stage)) {
        unlist(ticket);
    } else {
        list(ticket);  // closable again, from now: the longest idle go first
    }
}

bool Admission::still_doomed(AdmissionTicket& ticket) {
    std::lock_guard lock(mutex_);
    return ticket.doomed_;
}

void Admission::release(AdmissionTicket& ticket) {
    std::lock_guard lock(mutex_);
    // The list holds raw pointers, so the ticket must leave it before its memory goes.
    unlist(ticket);
    --active_;
    const auto share = shares_.find(ticket.client_);
    if (share == shares_.end()) return;
    // A connection can end in the middle of a test; without this its address would count as
    // testing while it has other connections.
    if (ticket.stage_ == ConnectionStage::Testing) --share->second.testing;
    if (--share->second.slots == 0) shares_.erase(share);
}

bool AdmissionTicket::attach(std::function<void()> stop) {
    if (evicted_) return false;
    stop_ = std::move(stop);
    return true;
}

// After this an eviction still marks the ticket but calls nothing, so the callback cannot reach a
// destroyed socket.
void AdmissionTicket::detach() { stop_ = nullptr; }

void AdmissionTicket::set_stage(ConnectionStage stage) {
    if (owner_) owner_->change_stage(*this, stage);
}

AdmissionTicket::~AdmissionTicket() {
    if (owner_) owner_->release(*this);
}

}  // namespace tavrolin::core
