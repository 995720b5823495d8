// An 8088 cycle estimate for one instruction form, from the documented 8086
// execution times (Intel's tables) with the 8088's byte-wide bus.
//
// The approximations, which make this an estimate and not a simulation:
//   - a word memory transfer costs 4 cycles more than on the 8086 (the
//     8088 moves it as two bytes): stack pushes and pops, word operands,
//     word string elements, the vector read of INT;
//   - instruction fetch is taken as 4 cycles per byte, overlapped with
//     execution: an instruction costs the larger of its execution time and
//     4 cycles per byte of its own length (the prefetch queue is not
//     modelled beyond that);
//   - the effective-address times are the documented ones by form (5 to
//     12 cycles), plus 2 for a segment override;
//   - MUL, IMUL, DIV and IDIV take the middle of their documented ranges;
//   - a shift or rotate by CL takes 4 cycles per bit of the count it had;
//   - a conditional jump, LOOP or JCXZ takes its "taken" time when the next
//     instruction is not the one after it;
//   - a REP string instruction costs its per-iteration time for each
//     iteration and the 9-cycle start once (on the code hook's final call);
//   - anything rare that the table does not list counts 10 cycles.
#ifndef KIV_TEST_CYCLES_8088_H
#define KIV_TEST_CYCLES_8088_H

#include <cstdint>

namespace doscpu {

struct Cost {
    uint16_t base = 10;       // cycles, not taken / one iteration / a shift by 0
    uint16_t taken = 0;       // extra cycles when a jump is taken
    uint16_t per_count = 0;   // extra cycles per bit of a shift by CL
};

// Effective-address time of a ModRM byte's memory operand (0 for a register).
inline unsigned ea_cycles(uint8_t modrm) {
    unsigned mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return 0;
    if (mod == 0) {
        static const uint8_t t[8] = {7, 8, 8, 7, 5, 5, 6, 5};
        return t[rm];
    }
    static const uint8_t t[8] = {11, 12, 12, 11, 9, 9, 9, 9};
    return t[rm];
}

// The cost of an instruction: opcode after prefixes, its ModRM byte (if
// any), its whole length in bytes, the number of segment override prefixes
// and whether it is REP-prefixed.
inline Cost cycles_8088(uint8_t op, uint8_t modrm, unsigned length, unsigned overrides, bool rep) {
    const bool mem = (modrm >> 6) != 3;
    const unsigned reg = (modrm >> 3) & 7;
    const unsigned ea = ea_cycles(modrm) + 2 * overrides;
    const bool w = op & 1;
    const unsigned word = w ? 4 : 0;  // one word memory transfer, 8088 extra
    unsigned eu = 10;
    Cost c;
    if (op < 0x40 && (op & 7) < 6) {
        // ALU rows: r/m,reg; reg,r/m; acc,imm.
        bool cmp = (op & 0x38) == 0x38;
        switch (op & 7) {
            case 0: case 1: eu = mem ? (cmp ? 9 + ea + word : 16 + ea + 2 * word) : 3; break;
            case 2: case 3: eu = mem ? 9 + ea + word : 3; break;
            default: eu = 4; break;
        }
    } else if (op < 0x40) {
        switch (op) {
            case 0x06: case 0x0E: case 0x16: case 0x1E: eu = 14; break;   // PUSH sreg
            case 0x07: case 0x17: case 0x1F: eu = 12; break;              // POP sreg
            case 0x27: case 0x2F: eu = 4; break;                          // DAA, DAS
            case 0x37: case 0x3F: eu = 8; break;                          // AAA, AAS
            default: eu = 10; break;
        }
    } else if (op < 0x50) {
        eu = 2;  // INC, DEC r16
    } else if (op < 0x58) {
        eu = 15;  // PUSH r16
    } else if (op < 0x60) {
        eu = 12;  // POP r16
    } else if (op >= 0x70 && op < 0x80) {
        c.base = 4, c.taken = 12;  // Jcc: 4 not taken, 16 taken
        return c;
    } else {
        switch (op) {
            case 0x80: case 0x82:
                eu = mem ? (reg == 7 ? 10 + ea : 17 + ea) : 4; break;
            case 0x81: case 0x83:
                eu = mem ? (reg == 7 ? 10 + ea + 4 : 17 + ea + 8) : 4; break;
            case 0x84: case 0x85: eu = mem ? 9 + ea + word : 3; break;          // TEST
            case 0x86: case 0x87: eu = mem ? 17 + ea + 2 * word : 4; break;     // XCHG
            case 0x88: case 0x89: eu = mem ? 9 + ea + word : 2; break;          // MOV r/m,reg
            case 0x8A: case 0x8B: eu = mem ? 8 + ea + word : 2; break;          // MOV reg,r/m
            case 0x8C: eu = mem ? 9 + ea + 4 : 2; break;                        // MOV r/m,sreg
            case 0x8E: eu = mem ? 8 + ea + 4 : 2; break;                        // MOV sreg,r/m
            case 0x8D: eu = 2 + ea; break;                                      // LEA
            case 0x8F: eu = mem ? 17 + ea + 8 : 12; break;                      // POP r/m
            case 0x90: eu = 3; break;
            case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: eu = 3; break;
            case 0x98: eu = 2; break;                                           // CBW
            case 0x99: eu = 5; break;                                           // CWD
            case 0x9A: eu = 36; break;                                          // CALL far
            case 0x9B: eu = 4; break;
            case 0x9C: eu = 14; break;                                          // PUSHF
            case 0x9D: eu = 12; break;                                          // POPF
            case 0x9E: case 0x9F: eu = 4; break;                                // SAHF, LAHF
            case 0xA0: case 0xA1: case 0xA2: case 0xA3: eu = 10 + word; break;  // MOV acc,moffs
            case 0xA4: case 0xA5: eu = rep ? 17 + 2 * word : 18 + 2 * word; break;  // MOVS
            case 0xA6: case 0xA7: eu = 22 + 2 * word; break;                        // CMPS
            case 0xA8: case 0xA9: eu = 4; break;                                    // TEST acc,imm
            case 0xAA: case 0xAB: eu = rep ? 10 + word : 11 + word; break;          // STOS
            case 0xAC: case 0xAD: eu = rep ? 13 + word : 12 + word; break;          // LODS
            case 0xAE: case 0xAF: eu = 15 + word; break;                            // SCAS
            case 0xC2: eu = 16; break;                                          // RET n
            case 0xC3: eu = 12; break;                                          // RET
            case 0xC4: case 0xC5: eu = 16 + ea + 8; break;                      // LES, LDS
            case 0xC6: eu = mem ? 10 + ea : 4; break;                           // MOV r/m8,imm
            case 0xC7: eu = mem ? 10 + ea + 4 : 4; break;                       // MOV r/m16,imm
            case 0xCA: eu = 25; break;                                          // RETF n
            case 0xCB: eu = 26; break;                                          // RETF
            case 0xCC: eu = 72; break;                                          // INT 3
            case 0xCD: eu = 71; break;                                          // INT n
            case 0xCE: eu = 4; break;                                           // INTO, not taken
            case 0xCF: eu = 36; break;                                          // IRET
            case 0xD0: case 0xD1: eu = mem ? 15 + ea + 2 * word : 2; break;     // shift by 1
            case 0xD2: case 0xD3:                                               // shift by CL
                eu = mem ? 20 + ea + 2 * word : 8;
                c.per_count = 4;
                break;
            case 0xD4: eu = 83; break;                                          // AAM
            case 0xD5: eu = 60; break;                                          // AAD
            case 0xD7: eu = 11; break;                                          // XLAT
            case 0xE0: c.base = 5, c.taken = 14; return c;                      // LOOPNZ
            case 0xE1: c.base = 6, c.taken = 12; return c;                      // LOOPZ
            case 0xE2: c.base = 5, c.taken = 12; return c;                      // LOOP
            case 0xE3: c.base = 6, c.taken = 12; return c;                      // JCXZ
            case 0xE4: case 0xE5: eu = 10 + word; break;                        // IN imm
            case 0xE6: case 0xE7: eu = 10 + word; break;                        // OUT imm
            case 0xEC: case 0xED: case 0xEE: case 0xEF: eu = 8 + word; break;   // IN, OUT DX
            case 0xE8: eu = 23; break;                                          // CALL near
            case 0xE9: case 0xEA: case 0xEB: eu = 15; break;                    // JMP
            case 0xF4: case 0xF5: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD:
                eu = 2; break;
            case 0xF6: case 0xF7: {
                static const uint16_t mul8[4] = {74, 89, 85, 107}, mul16[4] = {126, 141, 153, 175};
                if (reg < 2) eu = mem ? 11 + ea : 5;                        // TEST imm
                else if (reg < 4) eu = mem ? 16 + ea + 2 * word : 3;        // NOT, NEG
                else eu = (w ? mul16[reg - 4] : mul8[reg - 4]) + (mem ? 6 + ea + word : 0);
                break;
            }
            case 0xFE: eu = mem ? 15 + ea : 3; break;                           // INC, DEC r/m8
            case 0xFF:
                switch (reg) {
                    case 0: case 1: eu = mem ? 15 + ea + 8 : 2; break;          // INC, DEC
                    case 2: eu = mem ? 21 + ea + 8 : 20; break;                 // CALL near r/m
                    case 3: eu = 37 + ea + 16; break;                           // CALL far m
                    case 4: eu = mem ? 18 + ea + 4 : 11; break;                 // JMP near r/m
                    case 5: eu = 24 + ea + 8; break;                            // JMP far m
                    case 6: eu = mem ? 16 + ea + 8 : 15; break;                 // PUSH r/m
                    default: eu = 10; break;
                }
                break;
            default:
                if (op >= 0xB0 && op < 0xC0) eu = 4;  // MOV reg,imm
                else eu = 10;
                break;
        }
    }
    eu += 2 * overrides * (mem ? 0 : 1);  // a prefix on a register form: its own 2 cycles
    if (rep) {
        c.base = static_cast<uint16_t>(eu);  // per iteration, no fetch
        return c;
    }
    c.base = static_cast<uint16_t>(eu > 4 * length ? eu : 4 * length);
    return c;
}

}  // namespace doscpu

#endif
