// Exception types that travel through the engine's Lua interpreter.
//
// The interpreter raises every Lua error by throwing the error identifier;
// the status of the error waits in the innermost protected-call record.
// Engine (platform) code may throw a PlatformString or a PlatformException
// from a Lua C function: a protected call turns them into a Lua error with
// status LUA_ERREXCEPTION (6) and their text as the error value. Any other
// std::exception is reported the same way with its what() text; any other
// thrown value gives LUA_ERRUNKNOWN (8) with "Unknown exception".
#ifndef Vun_LuaExceptions_H
#define Vun_LuaExceptions_H

#ifdef __cplusplus

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace Vun
{

// The object thrown by the interpreter for a Lua error. It carries nothing:
// the status and the error value are in the state. Deliberately not derived
// from std::exception so that engine code catching std::exception does not
// swallow Lua errors.
struct LuaErrorIdentifier
{
	static constexpr const char* kName = "kLuai_TraditionalLuaRuntimeErrorIdentifier";
	const char* Name() const noexcept { return kName; }
};

inline constexpr LuaErrorIdentifier kLuai_TraditionalLuaRuntimeErrorIdentifier{};

// A bare text thrown by platform code; its text becomes the Lua error value.
class PlatformString
{
	public:
		explicit PlatformString(std::string text) : fText(std::move(text)) {}
		const std::string& Text() const noexcept { return fText; }

	private:
		std::string fText;
};

// A named platform exception with a reason and the symbols of the call stack
// where it was raised. Its Lua error value is "name: reason\nsymbols", the
// symbols one per line.
class PlatformException : public std::exception
{
	public:
		PlatformException(std::string name, std::string reason,
				std::vector<std::string> callStackSymbols = {})
		:	fName(std::move(name)),
			fReason(std::move(reason)),
			fCallStackSymbols(std::move(callStackSymbols))
		{
		}

		const char* what() const noexcept override { return fReason.c_str(); }
		const std::string& Name() const noexcept { return fName; }
		const std::string& Reason() const noexcept { return fReason; }
		const std::vector<std::string>& CallStackSymbols() const noexcept { return fCallStackSymbols; }

		std::string CallStackDescription() const
		{
			std::string result;
			for (size_t i = 0; i < fCallStackSymbols.size(); ++i)
			{
				if (i > 0) { result += '\n'; }
				result += fCallStackSymbols[i];
			}
			return result;
		}

		std::string Description() const
		{
			return fName + ": " + fReason + "\n" + CallStackDescription();
		}

	private:
		std::string fName;
		std::string fReason;
		std::vector<std::string> fCallStackSymbols;
};

} // namespace Vun

#endif // __cplusplus

#endif // Vun_LuaExceptions_H
