#pragma once

#include <utility>

namespace Orvane::Engine
{
    namespace SortedListFailures
    {
        [[noreturn]] void raiseEmpty();
    }

    // Doubly linked list whose nodes carry an unsigned 32-bit key, kept in ascending key order;
    // an element inserted with a key already present goes after the ones holding it.
    template <typename T>
    class CSortedList
    {
    public:
        struct SNode
        {
            SNode* next;
            SNode* previous;
            unsigned int key;
            T element;
        };

        CSortedList() : m_first(nullptr), m_last(nullptr), m_count(0) {}
        CSortedList(const CSortedList&) = delete;
        CSortedList& operator=(const CSortedList&) = delete;
        ~CSortedList() { clear(); }

        SNode* getFirst() const { return m_first; }
        SNode* getLast() const { return m_last; }
        unsigned int getCount() const { return m_count; }
        bool isEmpty() const { return m_count == 0; }

        SNode* insert(unsigned int key, const T& element)
        {
            // Searched from the end: keys mostly arrive in ascending order.
            SNode* before = m_last;
            while (before != nullptr && before->key > key)
            {
                before = before->previous;
            }
            SNode* after = before != nullptr ? before->next : m_first;
            SNode* node = new SNode{after, before, key, element};
            (before != nullptr ? before->next : m_first) = node;
            (after != nullptr ? after->previous : m_last) = node;
            ++m_count;
            return node;
        }

        // The first node holding the key, or null.
        SNode* find(unsigned int key) const
        {
            for (SNode* node = m_first; node != nullptr && node->key <= key; node = node->next)
            {
                if (node->key == key)
                {
                    return node;
                }
            }
            return nullptr;
        }

        void remove(SNode* node)
        {
            (node->previous != nullptr ? node->previous->next : m_first) = node->next;
            (node->next != nullptr ? node->next->previous : m_last) = node->previous;
            --m_count;
            delete node;
        }

        // Takes the element with the smallest key off the list.
        T removeFirst()
        {
            if (m_first == nullptr)
            {
                SortedListFailures::raiseEmpty();
            }
            T element(std::move(m_first->element));
            remove(m_first);
            return element;
        }

        void clear()
        {
            while (m_first != nullptr)
            {
                SNode* next = m_first->next;
                delete m_first;
                m_first = next;
            }
            m_last = nullptr;
            m_count = 0;
        }

    private:
        SNode* m_first;
        SNode* m_last;
        unsigned int m_count;
    };
}
