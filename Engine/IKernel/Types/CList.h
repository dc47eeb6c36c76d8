/*
 * Keeps elements in individually allocated nodes that the list owns, with raw node pointers
 * serving both for walking and as handles for insertion and removal. A null next or previous marks
 * an end of the chain, and a link change there goes to m_first or m_last instead of a neighbour. A
 * node passed in must be non-null and belong to this list, since nothing checks it.
 */
#pragma once

#include <utility>

namespace Orvane::Engine
{
    namespace ListFailures
    {
        [[noreturn]] void raiseEmpty();
    }

    // Doubly linked list: appending, removing a node and emptying take constant time per node.
    template <typename T>
    class CList
    {
    public:
        struct SNode
        {
            SNode* next;
            SNode* previous;
            T element;
        };

        CList() : m_first(nullptr), m_last(nullptr), m_count(0) {}
        CList(const CList&) = delete;
        CList& operator=(const CList&) = delete;
        ~CList() { clear(); }

        SNode* getFirst() const { return m_first; }
        SNode* getLast() const { return m_last; }
        unsigned int getCount() const { return m_count; }
        bool isEmpty() const { return m_count == 0; }

        // The node is built with the old tail as its previous, so _link only has to fix the
        // forward link and the list's ends.
        SNode* addLast(const T& element) { return _link(new SNode{nullptr, m_last, element}); }
        SNode* addLast(T&& element) { return _link(new SNode{nullptr, m_last, std::move(element)}); }

        // Links a new node right before or right after a node of this list.
        SNode* insertBefore(SNode* node, const T& element)
        {
            // The new node takes both links while node->previous still names the old neighbour;
            // that neighbour, or m_first when node was the head, must be redirected before
            // node->previous is overwritten.
            SNode* added = new SNode{node, node->previous, element};
            (node->previous != nullptr ? node->previous->next : m_first) = added;
            node->previous = added;
            ++m_count;
            return added;
        }
        SNode* insertAfter(SNode* node, const T& element)
        {
            SNode* added = new SNode{node->next, node, element};
            (node->next != nullptr ? node->next->previous : m_last) = added;
            node->next = added;
            ++m_count;
            return added;
        }

        // Unlinks and deletes a node of this list.
        void remove(SNode* node)
        {
            (node->previous != nullptr ? node->previous->next : m_first) = node->next;
            (node->next != nullptr ? node->next->previous : m_last) = node->previous;
            --m_count;
            delete node;
        }

        // Takes the first element off the list.
        T removeFirst()
        {
            if (m_first == nullptr)
            {
                ListFailures::raiseEmpty();
            }
            // Moved out first, because remove deletes the node that holds the element.
            T element(std::move(m_first->element));
            remove(m_first);
            return element;
        }

        void clear()
        {
            while (m_first != nullptr)
            {
                // Read before the delete, which frees the node holding this link.
                SNode* next = m_first->next;
                delete m_first;
                m_first = next;
            }
            m_last = nullptr;
            m_count = 0;
        }

    private:
        SNode* _link(SNode* node)
        {
            (m_last != nullptr ? m_last->next : m_first) = node;
            m_last = node;
            ++m_count;
            return node;
        }

        SNode* m_first;
        SNode* m_last;
        unsigned int m_count;
    };
}
