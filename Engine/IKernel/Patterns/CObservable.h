#pragma once

namespace Orvane::Engine
{
    template <typename T> class CArray;
    class CObservable;

    class CObserver
    {
    public:
        virtual void onNotify(CObservable* observable, void* data) = 0;

    protected:
        ~CObserver() = default;
    };

    // Tells its observers about events; the observers are not owned. Takes no lock.
    class CObservable
    {
    public:
        CObservable() = default;
        CObservable(const CObservable&) = delete;
        CObservable& operator=(const CObservable&) = delete;
        virtual ~CObservable();

        // Calls every observer in order; observers added during the call are visited in the same pass.
        virtual void notify(void* data);

        void addObserver(CObserver* observer);
        // Removes the first registration of the observer; false when it was not registered.
        bool removeObserver(CObserver* observer);

    private:
        CArray<CObserver*>* m_observers = nullptr;
    };
} // namespace Orvane::Engine
