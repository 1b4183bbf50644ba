#include "core/admission.hpp"

#include <boost/asio/post.hpp>

namespace tavrolin::core {

std::shared_ptr<AdmissionTicket> Admission::admit(const boost::asio::any_io_executor& executor) {
    std::shared_ptr<AdmissionTicket> victim;
    auto ticket = std::make_shared<AdmissionTicket>();
    {
        std::lock_guard lock(mutex_);
        if (active_ >= capacity_) {
            while (!victim && !waiting_.empty()) {
                victim = waiting_.front().lock();
                waiting_.front().reset();
                if (victim) victim->waiting_ = false;
                waiting_.pop_front();
            }
            if (!victim) return nullptr;
            // The victim's slot passes to the newcomer when the victim ends: briefly one over.
        }
        ++active_;
        ticket->owner_ = shared_from_this();
        ticket->executor_ = executor;
        ticket->waiting_ = true;
        ticket->position_ = waiting_.insert(waiting_.end(), ticket);
    }
    if (victim) {
        boost::asio::post(victim->executor_, [victim] {
            using Stage = AdmissionTicket::Stage;
            if (victim->stage_ == Stage::Done) return;  // it sent its command or ended meanwhile
            victim->evicted_ = true;
            if (victim->stage_ == Stage::Attached) {
                boost::system::error_code ignored;
                victim->socket_->cancel(ignored);
            }
        });
    }
    return ticket;
}

void Admission::leave_waiting(AdmissionTicket& ticket) {
    std::lock_guard lock(mutex_);
    if (!ticket.waiting_) return;
    ticket.waiting_ = false;
    waiting_.erase(ticket.position_);
}

void Admission::release() {
    std::lock_guard lock(mutex_);
    --active_;
}

bool AdmissionTicket::attach(boost::asio::ip::tcp::socket& socket) {
    if (evicted_) return false;
    socket_ = &socket;
    stage_ = Stage::Attached;
    return true;
}

void AdmissionTicket::command_received() {
    stage_ = Stage::Done;
    socket_ = nullptr;
    owner_->leave_waiting(*this);
}

AdmissionTicket::~AdmissionTicket() {
    if (!owner_) return;
    owner_->leave_waiting(*this);
    owner_->release();
}

}  // namespace tavrolin::core
