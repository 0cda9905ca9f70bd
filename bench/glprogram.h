#pragma once

// Links a program of one vertex and one fragment shader that reads its vertices from attribute 0
// ("a_Vertex") and its texture coordinates from attribute 1 ("a_TexCoord"). Include it after the
// GL header of the includer (the graphics layer's or SDL's), which declares the calls.
inline GLuint linkTextureProgram(const char* vertexSource, const char* fragmentSource)
{
    const auto compile = [](GLenum type, const char* source) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertexSource));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentSource));
    glBindAttribLocation(program, 0, "a_Vertex");
    glBindAttribLocation(program, 1, "a_TexCoord");
    glLinkProgram(program);
    return program;
}
