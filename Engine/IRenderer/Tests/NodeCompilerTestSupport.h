/*
 * Gives tests a fixture that runs the material node compiler against a test back end and hands
 * back the text it writes. A test makes a node, asks for its value or for one of its inputs, and
 * gets the expression as the return value, while the accompanying statements land in m_statements.
 * The helpers share one context and don't reset it between calls, so errors reported by one call
 * are still there after the next.
 */
#pragma once

#include "MaterialTestSupport.h"

#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeInlineCode.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Types/CStringWriter.h"

#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // A material compiler on the test back end, a context in the pixel stage and helpers that
    // compile one node or one input and keep the statements written on the side.
    class NodeCompilerTest : public MaterialTest
    {
    protected:
        NodeCompilerTest()
            : m_instructions(CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr))),
              m_compiler(CRefPtr<CMaterialCompiler>::adopt(new CTestMaterialCompiler(m_instructions.get())))
        {
            // The instruction compiler has to exist before the test compiler that takes it, so the
            // link back can only be set here, once both are built.
            m_instructions->setCompiler(m_compiler.get());
            // The reset comes before the stage values so that it can't undo them.
            m_context.reset();
            m_context.m_stage = 1;
            m_context.m_stageMask = 2;
        }

        CMaterialNodeCompiler& nodes() { return *m_compiler->getNodeCompiler(); }

        // A node that writes the code given and reports the type given.
        CRefPtr<CMaterialNode> code(const char* text, TMaterialValueType type)
        {
            CRefPtr<CMaterialNodeInlineCode> node = m_manager->createInlineCodeNode();
            node->m_code = text;
            node->m_outputType = type;
            return node;
        }

        // Only the expression is returned. Each call overwrites m_statements, so a test that needs
        // the statements must read them before it compiles anything else.
        std::string value(CMaterialNode* node, TMaterialValueType requested)
        {
            CStringWriter expression;
            CStringWriter statements;
            nodes().emitNodeValue(m_context, expression, statements, node, requested);
            m_statements = statements.getString();
            return expression.getString();
        }

        std::string input(CMaterialNode* node, std::uint32_t index, int swizzleCount = -1)
        {
            CStringWriter expression;
            CStringWriter statements;
            nodes().compileInput(m_context, expression, statements, node, index, swizzleCount);
            m_statements = statements.getString();
            return expression.getString();
        }

        std::vector<std::string> errors() const
        {
            std::vector<std::string> messages;
            for (std::uint64_t i = 0; i < m_context.m_errors.getSize(); ++i)
            {
                messages.emplace_back(m_context.m_errors[i].m_message.getBuffer());
            }
            return messages;
        }

        static std::size_t count(const std::string& text, const std::string& part)
        {
            return Testing::countOf(text, part);
        }

        // Must stay declared above m_compiler: members are built in declaration order, and
        // m_compiler's initializer already uses this pointer.
        CRefPtr<CDX11MaterialCompiler> m_instructions;
        CRefPtr<CMaterialCompiler> m_compiler;
        SMaterialCompilerContext m_context;
        std::string m_statements;
    };
} // namespace Orvane::Engine::Testing
