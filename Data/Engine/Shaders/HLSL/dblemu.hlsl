// Emulated double precision: a value is the unevaluated sum of two floats (hi + lo, |lo| <= ulp(hi) / 2),
// three components at a time. The error terms only survive when the compiler neither reorders nor fuses the
// arithmetic that computes them, so the exact sum and product steps are precise. Only those: the shader front
// end takes minutes over "precise" on every intermediate of a noise program.
#ifndef _ORVANE_DBLEMU_HLSL
#define _ORVANE_DBLEMU_HLSL

struct _dvec3
{
    float3 hi;
    float3 lo;
};

_dvec3 _dvec3_make(float3 hi, float3 lo)
{
    _dvec3 result;
    result.hi = hi;
    result.lo = lo;
    return result;
}

_dvec3 _dvec3_set(float v) { return _dvec3_make(float3(v, v, v), float3(0.0, 0.0, 0.0)); }
_dvec3 _dvec3_set(float2 v) { return _dvec3_make(float3(v, 0.0), float3(0.0, 0.0, 0.0)); }
_dvec3 _dvec3_set(float3 v) { return _dvec3_make(v, float3(0.0, 0.0, 0.0)); }
_dvec3 _dvec3_set(float4 v) { return _dvec3_make(v.xyz, float3(0.0, 0.0, 0.0)); }
_dvec3 _dvec3_set(_dvec3 v) { return v; }

// The nearest float3 of the value.
float3 _dvec3_toFloat(_dvec3 a)
{
    float3 result = a.hi + a.lo;
    return result;
}

// s + e = a + b exactly, |e| <= ulp(s) / 2 (|a| >= |b| not needed).
_dvec3 _dvec3_twoSum(float3 a, float3 b)
{
    precise float3 s = a + b;
    precise float3 bb = s - a;
    precise float3 e = (a - (s - bb)) + (b - bb);
    return _dvec3_make(s, e);
}

// The same when |a| >= |b|.
_dvec3 _dvec3_quickTwoSum(float3 a, float3 b)
{
    precise float3 s = a + b;
    precise float3 e = b - (s - a);
    return _dvec3_make(s, e);
}

// p + e = a * b exactly, by splitting both factors into 12-bit halves.
_dvec3 _dvec3_twoProduct(float3 a, float3 b)
{
    precise float3 p = a * b;
    precise float3 ta = 4097.0 * a;
    precise float3 ah = ta - (ta - a);
    precise float3 al = a - ah;
    precise float3 tb = 4097.0 * b;
    precise float3 bh = tb - (tb - b);
    precise float3 bl = b - bh;
    precise float3 e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return _dvec3_make(p, e);
}

_dvec3 _dvec3_neg(_dvec3 a) { return _dvec3_make(-a.hi, -a.lo); }

_dvec3 _dvec3_add(_dvec3 a, _dvec3 b)
{
    _dvec3 s = _dvec3_twoSum(a.hi, b.hi);
    _dvec3 t = _dvec3_twoSum(a.lo, b.lo);
    float3 e = s.lo + t.hi;
    s = _dvec3_quickTwoSum(s.hi, e);
    float3 f = s.lo + t.lo;
    return _dvec3_quickTwoSum(s.hi, f);
}

_dvec3 _dvec3_sub(_dvec3 a, _dvec3 b) { return _dvec3_add(a, _dvec3_neg(b)); }

_dvec3 _dvec3_mul(_dvec3 a, _dvec3 b)
{
    _dvec3 p = _dvec3_twoProduct(a.hi, b.hi);
    float3 e = p.lo + (a.hi * b.lo + a.lo * b.hi);
    return _dvec3_quickTwoSum(p.hi, e);
}

_dvec3 _dvec3_div(_dvec3 a, _dvec3 b)
{
    float3 q1 = a.hi / b.hi;
    _dvec3 r = _dvec3_sub(a, _dvec3_mul(_dvec3_set(q1), b));
    float3 q2 = r.hi / b.hi;
    r = _dvec3_sub(r, _dvec3_mul(_dvec3_set(q2), b));
    float3 q3 = r.hi / b.hi;
    _dvec3 q = _dvec3_quickTwoSum(q1, q2);
    return _dvec3_add(q, _dvec3_set(q3));
}

_dvec3 _dvec3_floor(_dvec3 a)
{
    float3 hi = floor(a.hi);
    // When hi is already whole, the fraction lives in lo.
    float3 lo = hi == a.hi ? floor(a.lo) : float3(0.0, 0.0, 0.0);
    return _dvec3_quickTwoSum(hi, lo);
}

_dvec3 _dvec3_fract(_dvec3 a) { return _dvec3_sub(a, _dvec3_floor(a)); }

// Per component: b where a is the larger (or smaller) value.
bool3 _dvec3_less(_dvec3 a, _dvec3 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }

_dvec3 _dvec3_select(bool3 takeA, _dvec3 a, _dvec3 b)
{
    return _dvec3_make(takeA ? a.hi : b.hi, takeA ? a.lo : b.lo);
}

_dvec3 _dvec3_min(_dvec3 a, _dvec3 b) { return _dvec3_select(_dvec3_less(a, b), a, b); }
_dvec3 _dvec3_max(_dvec3 a, _dvec3 b) { return _dvec3_select(_dvec3_less(b, a), a, b); }

_dvec3 _dvec3_clamp01(_dvec3 a) { return _dvec3_min(_dvec3_max(a, _dvec3_set(0.0)), _dvec3_set(1.0)); }

// 1 where x >= edge, else 0.
_dvec3 _dvec3_step(_dvec3 edge, _dvec3 x)
{
    return _dvec3_set(_dvec3_less(x, edge) ? float3(0.0, 0.0, 0.0) : float3(1.0, 1.0, 1.0));
}

// (3 - 2c) c c of the value clamped to [0, 1].
_dvec3 _dvec3_smoothstep(_dvec3 a)
{
    _dvec3 c = _dvec3_clamp01(a);
    return _dvec3_mul(_dvec3_mul(_dvec3_sub(_dvec3_set(3.0), _dvec3_add(c, c)), c), c);
}

// A Newton step from the float root: sqrt(a) ~ s + (a - s s) / 2s.
_dvec3 _dvec3_sqrt(_dvec3 a)
{
    float3 s = sqrt(a.hi);
    _dvec3 r = _dvec3_sub(a, _dvec3_twoProduct(s, s));
    float3 correction = s > 0.0 ? r.hi / (2.0 * s) : float3(0.0, 0.0, 0.0);
    return _dvec3_quickTwoSum(s, correction);
}

// The length in every component.
_dvec3 _dvec3_length(_dvec3 a)
{
    _dvec3 squares = _dvec3_mul(a, a);
    _dvec3 x = _dvec3_make(squares.hi.xxx, squares.lo.xxx);
    _dvec3 y = _dvec3_make(squares.hi.yyy, squares.lo.yyy);
    _dvec3 z = _dvec3_make(squares.hi.zzz, squares.lo.zzz);
    return _dvec3_sqrt(_dvec3_add(_dvec3_add(x, y), z));
}

_dvec3 _dvec3_normalize(_dvec3 a) { return _dvec3_div(a, _dvec3_length(a)); }

// The transcendental functions take the float value: their results carry no more than float precision.
_dvec3 _dvec3_cos(_dvec3 a) { return _dvec3_set(cos(_dvec3_toFloat(a))); }
_dvec3 _dvec3_sin(_dvec3 a) { return _dvec3_set(sin(_dvec3_toFloat(a))); }
_dvec3 _dvec3_log2(_dvec3 a) { return _dvec3_set(log2(_dvec3_toFloat(a))); }
_dvec3 _dvec3_exp2(_dvec3 a) { return _dvec3_set(exp2(_dvec3_toFloat(a))); }
_dvec3 _dvec3_pow(_dvec3 a, _dvec3 b) { return _dvec3_set(pow(_dvec3_toFloat(a), _dvec3_toFloat(b))); }

#endif
