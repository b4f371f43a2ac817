/*
 * Holds the help texts in Spanish and English and delivers them in two ways. helpText packs both
 * languages into one string, and tooltipHalf takes out the wanted half later, so a stored tooltip
 * can follow a change of language without being set again. inLanguage reads the user's setting at
 * the moment of the call and returns a single language, so a text obtained that way has to be
 * fetched again after a change. Both depend on the source literals being UTF-8.
 */
#include "editor/HelpTexts.h"

#include "fam/UserSettings.h"

namespace tolvo
{

// Spanish goes first and English second; tooltipHalf relies on that order.
juce::String helpText (const juce::String& spanish, const juce::String& english)
{
    return spanish + juce::String::charToString (tooltipLanguageSeparator) + english;
}

// The fields are plain char pointers holding accented text, so they are decoded as UTF-8 before
// joining.
juce::String helpText (const BilingualText& text)
{
    return helpText (juce::String::fromUTF8 (text.spanish), juce::String::fromUTF8 (text.english));
}

// Splits at the first separator, so the Spanish half must not contain that character; a later one
// in the English half does no harm. With the separator at index 4, Spanish is characters 0 to 3
// and English starts at 5. A tooltip with no separator is returned whole in either language.
juce::String tooltipHalf (const juce::String& tooltip, bool english)
{
    const int separator = tooltip.indexOfChar (tooltipLanguageSeparator);
    if (separator < 0)
        return tooltip;
    return english ? tooltip.substring (separator + 1) : tooltip.substring (0, separator);
}

juce::String inLanguage (const BilingualText& text)
{
    return juce::String::fromUTF8 (fam::UserSettings::isEnglish() ? text.english : text.spanish);
}

namespace help
{
// Const objects at namespace scope have internal linkage unless an extern declaration comes first,
// so a new text here also needs one in the header before other files can use it.
const BilingualText attack{
    "Ataque. Positivo: realza el golpe de cada nota. Negativo: suaviza los golpes agresivos y conserva el "
    "cuerpo del instrumento (el golpe toma la forma de la envolvente lenta). No depende del nivel: no hay "
    "umbral.",
    "Attack. Positive: emphasises the hit of each note. Negative: softens aggressive hits while keeping the "
    "body of the instrument (the hit takes the shape of the slow envelope). Level-independent: no threshold."
};
// Adjacent literals join with nothing between them, so each piece carries its own trailing space,
// and the one comma outside the quotes is what separates Spanish from English. Control names such
// as SUSTAIN TIME stay the same in both halves.
const BilingualText sustain{ "Sustain. Positivo: alarga la cola de cada nota (cae al ritmo de SUSTAIN TIME). "
                             "Negativo: la acorta, más seco y más cerca.",
                             "Sustain. Positive: lengthens the tail of each note (it decays at the SUSTAIN "
                             "TIME rate). Negative: shortens it, drier and closer." };
const BilingualText output{
    "Ganancia de salida. Con LEVEL MATCH encendido, es un ajuste sobre el nivel ya compensado.",
    "Output gain. With LEVEL MATCH on, it trims the already matched level."
};
// Output and delta both describe how they behave with LEVEL MATCH on, so a change to the matching
// affects three texts.
const BilingualText levelMatch{
    "Conserva el nivel percibido: compensa sola la sonoridad que añaden o quitan ATTACK y SUSTAIN (medida a "
    "medio plazo, como el oído). Así comparas el carácter, no el volumen: lo más fuerte no parece mejor solo "
    "por sonar más.",
    "Preserves perceived level: automatically compensates the loudness that ATTACK and SUSTAIN add or remove "
    "(measured over a few seconds, like the ear). You compare character, not volume: louder does not sound "
    "better just for being louder."
};
// The export warning is there because with this on, the output is just the difference and not the
// processed signal.
const BilingualText delta{
    "Escucha solo lo que Tolvo añade (o quita) a la señal. Con LEVEL MATCH, la diferencia ya va compensada "
    "de nivel: oyes el cambio de carácter, no de volumen. No lo dejes puesto al exportar.",
    "Listen only to what Tolvo adds to (or removes from) the signal. With LEVEL MATCH, the difference is "
    "already level-compensated: you hear the change in character, not in volume. Do not leave it on when "
    "exporting."
};
// Each \n starts a new line for one option. The option names are the same in both languages, so
// the two halves must keep the same list in the same order.
const BilingualText shape{ "Forma del golpe: cómo entra la corrección del ataque.\nSHARP: inmediata, realza "
                           "hasta el primer chasquido.\nNATURAL: rápida y limpia.\nROUND: más redonda; da "
                           "pegada sin convertir el primer milisegundo en un clic.",
                           "Hit shape: how the attack correction comes in.\nSHARP: instant, emphasises even "
                           "the first click.\nNATURAL: fast and clean.\nROUND: rounder; adds punch without "
                           "turning the first millisecond into a click." };
// The two things this text says are set together are the two bands FreqView draws, the detector
// above and the processing range below.
const BilingualText focus{
    "Dónde actúa Tolvo: pone a la vez qué escucha el detector y qué rango se procesa.\nFULL: todo.\nLOW: "
    "graves (el golpe del bombo sin el clic de la maza).\nMID: medios (la caja sin los platos).\nHIGH: "
    "agudos (el clic, la púa, los charles).\nSin ninguno marcado: ajuste propio en AVANZADO.",
    "Where Tolvo acts: sets both what the detector listens to and which range is processed.\nFULL: "
    "everything.\nLOW: lows (the kick's thump without the beater click).\nMID: mids (the snare without the "
    "cymbals).\nHIGH: highs (click, pick, hi-hats).\nNone marked: custom setting in ADVANCED."
};
const BilingualText sensitivity{
    "Cuánto tiene que subir la señal para contar como golpe. Alta: cualquier subida (también golpes suaves y "
    "lo que se cuela por los micros). Baja: solo los golpes claros.",
    "How much the signal has to rise to count as a hit. High: any rise (including soft hits and bleed from "
    "other mics). Low: only clear hits."
};
// Protect quotes a quarter of this time as the part that stays corrected: with ATTACK TIME at 40
// ms, the core would be 10 ms.
const BilingualText attackTime{
    "Lo que dura el golpe que se moldea. Corto: solo el primer chasquido. Largo: el golpe entero, con algo "
    "del cuerpo.",
    "How long the shaped hit lasts. Short: just the first click. Long: the whole hit, with some of the body."
};
// The quarter describes behaviour implemented in the processing, so the figure has to change in
// both languages if that fraction does.
const BilingualText protect{
    "Protege el cuerpo: la corrección del ataque solo actúa en el núcleo del golpe (un cuarto de ATTACK "
    "TIME) y se apaga después. Útil al suavizar golpes con ATTACK TIME largo: el golpe baja y el cuerpo y la "
    "cola quedan como estaban.",
    "Protects the body: the attack correction only acts on the core of the hit (a quarter of ATTACK TIME) "
    "and fades out afterwards. Useful when softening hits with a long ATTACK TIME: the hit goes down and the "
    "body and tail stay as they were."
};
const BilingualText sustainTime{ "A qué ritmo cae la cola con SUSTAIN al máximo. Más largo = cola más larga.",
                                 "How fast the tail decays with SUSTAIN at maximum. Longer = longer tail." };
// Half is meant in dB, not in linear gain: a 6 dB boost at 50 % becomes 3 dB.
const BilingualText mix{ "Cuánto del moldeado se aplica: 100 % todo, 50 % la mitad (en dB). Sin filtro de "
                         "peine: no mezcla dos señales.",
                         "How much of the shaping is applied: 100 % all of it, 50 % half (in dB). No comb "
                         "filtering: it does not blend two signals." };
// Above and below refer to FreqView's layout, where points higher than detectorZoneBottom belong
// to the detector. The double-click sends each parameter's default value, so the promise that it
// opens the end holds while those defaults read "OFF".
const BilingualText freqView{
    "Abajo, el RANGO que se procesa: fuera de él la señal pasa intacta. Arriba, la banda que escucha el "
    "DETECTOR para decidir qué es un golpe.\nEjemplo, caja con platos: detector hasta 3 kHz (los platos no "
    "disparan) y rango hasta 4 kHz (el sustain no alarga los platos).\nArrastra los extremos; doble clic los "
    "abre (OFF).",
    "Below, the RANGE that gets processed: outside it the signal passes untouched. Above, the band the "
    "DETECTOR listens to when deciding what a hit is.\nExample, snare with cymbals: detector up to 3 kHz "
    "(cymbals do not trigger) and range up to 4 kHz (sustain does not lengthen the cymbals).\nDrag the ends; "
    "double-click opens them (OFF)."
};
// Says outright that hidden settings keep acting, since a sound shaped in advanced mode would
// otherwise seem unexplained after switching to this one.
const BilingualText simple{
    "Modo sencillo: ATTACK, SUSTAIN y OUTPUT. Los ajustes avanzados siguen actuando aunque no se vean.",
    "Simple mode: ATTACK, SUSTAIN and OUTPUT. Advanced settings keep working even when hidden."
};
const BilingualText advanced{ "Modo avanzado: sensibilidad, tiempos, mezcla y el reparto por frecuencias.",
                              "Advanced mode: sensitivity, times, mix and the frequency split." };
const BilingualText presets{ "Presets: los tuyos, guardar y volver a los valores de inicio.",
                             "Presets: your own, save, and back to the default settings." };
// The constant latency matters to the comparison: if it changed with the switch, the signal would
// shift in time.
const BilingualText bypass{
    "Deja pasar la señal sin procesar. La latencia se mantiene, así que puedes comparar sin saltos.",
    "Passes the signal unprocessed. Latency is kept, so you can compare without jumps."
};
const BilingualText pulseView{
    "El tolvo: en gris la entrada; en coral lo que el ATAQUE sube (arriba) o baja (abajo), y en verde agua "
    "lo mismo para el SUSTAIN. La línea clara es la salida.",
    "The pulse: input in grey; in coral what ATTACK raises (up) or lowers (down), and in teal the same for "
    "SUSTAIN. The light line is the output."
};
// The two readings differ in kind: IN is a sample peak, while OUT TP also estimates the signal
// between samples, so the two need not agree on an unchanged signal.
const BilingualText meters{
    "IN: pico de entrada. OUT TP: pico real de salida. Un clic pone las lecturas a cero.",
    "IN: input peak. OUT TP: output true peak. Click to reset the readings."
};
// The 0 dB is written out in both halves and describes a fixed ceiling, so it must follow the
// limiter if that value changes.
const BilingualText safety{
    "Limitador de seguridad: un techo fijo a 0 dB al final de todo. Subir el ataque crea picos; esto evita "
    "que pasen de 0 dB. Encendido no hace nada mientras no te pases.",
    "Safety limiter: a fixed 0 dB ceiling at the very end. Raising the attack creates peaks; this keeps them "
    "below 0 dB. While on, it does nothing unless you go over."
};
// The shortcuts here and in redo are plain text; editing them does not change which keys work.
const BilingualText undo{ "Deshacer (Ctrl+Z).", "Undo (Ctrl+Z)." };
const BilingualText redo{ "Rehacer (Ctrl+Y).", "Redo (Ctrl+Y)." };
const BilingualText abSlots{
    "Compara dos ajustes completos del plugin: A y B. Cada uno guarda todo lo que ves.",
    "Compare two complete plugin settings: A and B. Each one stores everything you see."
};
const BilingualText copy{ "Copia el ajuste actual al otro.", "Copy the current setting to the other one." };
// Shown through the same two-language mechanism as the rest, so the hint for this control also
// appears in one language at a time.
const BilingualText language{ "Idioma de la ayuda: español / inglés.", "Help language: Spanish / English." };
const BilingualText tips{ "Enciende o apaga estas ayudas.", "Turn these hints on or off." };
} // namespace help

} // namespace tolvo
